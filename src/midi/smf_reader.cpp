#include "midi/smf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "midi/smf_writer.h"
#include "midi/status_bytes.h"

namespace varnelodium {

namespace {

// Microseconds per quarter note until a track says otherwise: 120 beats per minute.
constexpr std::uint32_t kDefaultTempo = 500000;
// Song times are kept below this (about 31 years), far from the limits of the clock's arithmetic.
constexpr double kLatestTime = 1e18;
// The tracks' windows into the file take about this much together, each at least the smallest
// and at most the largest window.
constexpr std::size_t kWindowBudget = std::size_t{4} << 20;
constexpr std::size_t kSmallestWindow = 64;
constexpr std::size_t kLargestWindow = std::size_t{64} << 10;
// When the reader is made, the events of each track's first window (of all tracks together about
// this much) are checked, so that a malformed small file is refused before anything plays; a
// fault further on ends the replay when it comes.
constexpr std::uint64_t kCheckedAtOpen = std::uint64_t{4} << 20;

std::string Hex(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// The fault of a file that has become shorter than it was when the reader was made; `where` is
// "here", or the event it cuts off.
std::string ShrunkFile(const char* where, std::uint64_t size) {
  return std::string("the file ends ") + where + ": it has shrunk since it was opened (it held " +
         std::to_string(size) + " bytes then)";
}

std::uint32_t BigEndian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (const std::uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
}

Duration ToDuration(double ns) {
  return Duration(static_cast<Duration::rep>(std::clamp(ns, 0.0, kLatestTime)));
}

// How ticks turn into time: ticks per quarter note under the tempo map, or SMPTE frames.
struct Timebase {
  double TicksPerQuarter = 0;  // 0 for SMPTE
  double SmpteNsPerTick = 0;

  double NsPerTick(std::uint32_t micros_per_quarter) const {
    if (TicksPerQuarter == 0) return SmpteNsPerTick;
    return micros_per_quarter * 1000.0 / TicksPerQuarter;
  }
};

struct Header {
  unsigned Format;
  unsigned Tracks;
  Timebase Time;
  std::uint64_t End;  // where the first chunk after the header begins
};

// `start` holds the file's first bytes (up to 14), `size` is the whole file's.
Header ReadHeader(std::span<const std::uint8_t> start, std::uint64_t size) {
  if (size < 4 || std::memcmp(start.data(), "MThd", 4) != 0) {
    throw SmfError("byte 0: not a MIDI file (it does not begin with an MThd header)");
  }
  const auto fail = [](std::uint64_t at, const std::string& what) {
    throw SmfError("header, byte " + std::to_string(at) + ": " + what);
  };
  if (size < 8) fail(size, "the file ends inside the header (it is truncated)");
  const std::uint32_t length = BigEndian(start.subspan(4, 4));
  if (length < 6) fail(4, "a header length of " + std::to_string(length) + " (6 expected)");
  if (length > size - 8) {
    fail(4, "the header's length (" + std::to_string(length) +
                " bytes) runs past the end of the file (" + std::to_string(size - 8) +
                " bytes left)");
  }
  Header header{};
  header.Format = BigEndian(start.subspan(8, 2));
  header.Tracks = BigEndian(start.subspan(10, 2));
  header.End = 8 + std::uint64_t{length};
  if (header.Format > 2) {
    fail(8, "format " + std::to_string(header.Format) + " is not a MIDI file format (0, 1 or 2)");
  }
  const std::uint32_t division = BigEndian(start.subspan(12, 2));
  if ((division & 0x8000) == 0) {
    if (division == 0) fail(12, "a division of 0 ticks per quarter note");
    header.Time.TicksPerQuarter = division;
    return header;
  }
  const int frames = 256 - static_cast<int>(division >> 8);
  const unsigned ticks_per_frame = division & 0xFF;
  if (frames != 24 && frames != 25 && frames != 29 && frames != 30) {
    fail(12, "an SMPTE division of " + std::to_string(frames) +
                 " frames per second (24, 25, 29 or 30 expected)");
  }
  if (ticks_per_frame == 0) fail(13, "an SMPTE division of 0 ticks per frame");
  // 29 stands for the 29.97 frames per second of NTSC drop-frame time code.
  const double frames_per_second = frames == 29 ? 30000.0 / 1001.0 : frames;
  header.Time.SmpteNsPerTick = 1e9 / (frames_per_second * ticks_per_frame);
  return header;
}

class MemoryBytes : public SmfBytes {
 public:
  explicit MemoryBytes(std::span<const std::uint8_t> file) : file_(file) {}
  std::uint64_t Size() const override { return file_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= file_.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(out.size(), file_.size() - offset);
    std::memcpy(out.data(), file_.data() + offset, count);
    return count;
  }

 private:
  std::span<const std::uint8_t> file_;
};

}  // namespace

std::unique_ptr<SmfBytes> SmfBytesInMemory(std::span<const std::uint8_t> file) {
  return std::make_unique<MemoryBytes>(file);
}

// One track chunk, read through a window of its own, with its next event read ahead.
struct SmfReader::Track {
  enum class Kind { Message, Tempo, End };

  unsigned Number = 0;
  std::uint64_t Position = 0;  // in the file
  std::uint64_t End = 0;
  std::uint64_t Tick = 0;
  std::uint8_t Running = 0;
  std::vector<std::uint8_t> Window;
  std::uint64_t WindowOffset = 0;
  std::size_t WindowLength = 0;

  Kind Pending = Kind::End;
  std::uint64_t EventTick = 0;
  SmfMessage Event;
  std::uint32_t Tempo = 0;

  [[noreturn]] void Fail(std::uint64_t at, const std::string& what) const {
    throw SmfError("track " + std::to_string(Number) + ", byte " + std::to_string(at) + ": " +
                   what);
  }

  std::uint8_t Byte(SmfBytes& bytes, const char* inside) {
    if (Position >= End) Fail(Position, std::string("the track ends inside ") + inside);
    if (Position < WindowOffset || Position >= WindowOffset + WindowLength) {
      WindowOffset = Position;
      const std::size_t wanted = std::min<std::uint64_t>(Window.size(), End - Position);
      WindowLength = bytes.ReadAt(Position, std::span(Window.data(), wanted));
      // The track lies inside the file as it was opened: a byte that is not there now was cut
      // off since.
      if (WindowLength == 0) Fail(Position, ShrunkFile("here", bytes.Size()));
    }
    return Window[static_cast<std::size_t>(Position++ - WindowOffset)];
  }

  std::uint32_t VarLen(SmfBytes& bytes, const char* inside) {
    const std::uint64_t at = Position;
    std::uint32_t value = 0;
    for (int count = 0; count < 4; ++count) {
      const std::uint8_t byte = Byte(bytes, inside);
      value = (value << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) return value;
    }
    Fail(at, std::string("a variable-length number in ") + inside + " is longer than 4 bytes");
  }

  // Passes over `length` bytes, which must lie inside the track.
  void Skip(std::uint32_t length, const char* what) {
    if (length > End - Position) {
      Fail(Position, std::string(what) + " of " + std::to_string(length) +
                         " bytes runs past the end of the track (" +
                         std::to_string(End - Position) + " bytes left)");
    }
    Position += length;
  }

  std::uint8_t DataByte(SmfBytes& bytes) {
    const std::uint64_t at = Position;
    const std::uint8_t byte = Byte(bytes, "a channel message");
    if (byte & 0x80) {
      Fail(at, "status byte " + Hex(byte) + " where a data byte of a message belongs");
    }
    return byte;
  }

  // A sequencer-specific event of the program's own (with its mark and bytes after it): the bytes
  // as a message, read ahead. Other programs' events are passed over.
  bool OwnEvent(SmfBytes& bytes, std::uint64_t data, std::uint32_t length) {
    const std::size_t mark = midi::kSmfOwnMark.size();
    if (length <= mark) return false;
    Position = data;
    bool own = true;
    for (std::size_t i = 0; i < mark; ++i) {
      own = Byte(bytes, "a meta event") == midi::kSmfOwnMark[i] && own;
    }
    Position = data + length;
    if (!own) return false;
    Event = SmfMessage{};
    Event.BodyOffset = data + mark;
    Event.BodyLength = length - mark;
    Pending = Kind::Message;
    EventTick = Tick;
    return true;
  }

  // Reads ahead to the next event that matters: a message, a tempo change or the track's end.
  void ReadEvent(SmfBytes& bytes) {
    for (;;) {
      if (Position >= End) break;
      Tick += VarLen(bytes, "a delta time");
      const std::uint64_t at = Position;
      const std::uint8_t status = Byte(bytes, "an event");
      if (status == 0xFF) {
        const std::uint8_t type = Byte(bytes, "a meta event");
        const std::uint32_t length = VarLen(bytes, "a meta event");
        const std::uint64_t data = Position;
        Skip(length, "a meta event");
        if (type == 0x2F) break;
        if (type == 0x7F && OwnEvent(bytes, data, length)) return;
        if (type != 0x51) continue;
        if (length < 3) {
          Fail(at, "a tempo event with " + std::to_string(length) + " data bytes (3 expected)");
        }
        Position = data;
        std::uint32_t tempo = 0;
        for (int i = 0; i < 3; ++i) tempo = (tempo << 8) | Byte(bytes, "a meta event");
        Position = data + length;
        Pending = Kind::Tempo;
        Tempo = tempo;
        EventTick = Tick;
        return;
      }
      Event = SmfMessage{};
      if (status == midi::kSystemExclusive || status == midi::kEndOfExclusive) {
        // F0 events go out as F0 and their data; F7 (escape) events as the bytes they carry.
        const std::uint32_t length = VarLen(bytes, "a System Exclusive event");
        Event.BodyOffset = Position;
        Event.BodyLength = length;
        Skip(length, "a System Exclusive event");
        if (status == midi::kSystemExclusive)
          Event.Head[Event.HeadLength++] = midi::kSystemExclusive;
        if (Event.HeadLength + Event.BodyLength == 0) continue;
      } else if (midi::IsSystem(status)) {
        Fail(at, "status byte " + Hex(status) +
                     " cannot stand in a track (system messages go in escape events)");
      } else {
        // A channel message, with its status byte or under running status.
        std::uint8_t first = status;
        if (midi::IsStatus(status)) {
          Running = status;
          first = DataByte(bytes);
        } else if (Running == 0) {
          Fail(at, "data byte " + Hex(status) + " without a status byte before it");
        }
        Event.Head = {Running, first, 0};
        Event.HeadLength = 2;
        const std::uint8_t kind = Running & midi::kStatusKindMask;
        if (kind != midi::kProgramChange && kind != midi::kChannelPressure)
          Event.Head[Event.HeadLength++] = DataByte(bytes);
      }
      Pending = Kind::Message;
      EventTick = Tick;
      return;
    }
    Pending = Kind::End;
    EventTick = Tick;
    Position = End;
  }
};

// The tempo map of the song playing, applied as its changes come by in time order.
struct SmfReader::Timeline {
  Timebase Time;
  std::uint64_t SegmentTick = 0;  // the tick of the last tempo change passed
  double SegmentNs = 0;           // and its time
  double NsPerTick = 0;

  void Start(double ns) {
    SegmentTick = 0;
    SegmentNs = ns;
    NsPerTick = Time.NsPerTick(kDefaultTempo);
  }
  void Change(std::uint64_t tick, std::uint32_t micros_per_quarter) {
    SegmentNs += static_cast<double>(tick - SegmentTick) * NsPerTick;
    SegmentTick = tick;
    NsPerTick = Time.NsPerTick(micros_per_quarter);
  }
  double At(std::uint64_t tick) const {
    return SegmentNs + static_cast<double>(tick - SegmentTick) * NsPerTick;
  }
};

SmfReader::SmfReader(std::unique_ptr<SmfBytes> bytes)
    : bytes_(std::move(bytes)), time_(std::make_unique<Timeline>()) {
  const std::uint64_t size = bytes_->Size();
  std::array<std::uint8_t, 14> start{};
  bytes_->ReadAt(0, start);
  const Header header = ReadHeader(start, size);
  time_->Time = header.Time;
  songs_ = header.Format == 2;
  // The chunks' layout: every track chunk's place, other chunks passed over.
  std::uint64_t position = header.End;
  for (unsigned track = 1; track <= header.Tracks;) {
    const std::string where = "track " + std::to_string(track);
    const std::uint64_t left = size - position;
    if (left == 0) {
      throw SmfError(where + ": the file ends after " + std::to_string(track - 1) + " of " +
                     std::to_string(header.Tracks) + " tracks (it is truncated)");
    }
    if (left < 8) {
      throw SmfError(where + ", byte " + std::to_string(position) +
                     ": the file ends inside a chunk header (it is truncated)");
    }
    std::array<std::uint8_t, 8> chunk{};
    bytes_->ReadAt(position, chunk);
    const std::uint64_t body = position + 8;
    const std::uint32_t length = BigEndian(std::span(chunk).subspan(4, 4));
    if (length > size - body) {
      throw SmfError(where + ", byte " + std::to_string(position + 4) + ": the chunk's length (" +
                     std::to_string(length) + " bytes) runs past the end of the file (" +
                     std::to_string(size - body) + " bytes left; it is truncated)");
    }
    if (std::memcmp(chunk.data(), "MTrk", 4) == 0) {
      Track& added = tracks_.emplace_back();
      added.Number = track;
      added.Position = body;
      added.End = body + length;
      ++track;
    }
    position = body + length;
  }
  CheckBeginnings();
  if (songs_) {
    StartSong(0, std::min<std::size_t>(1, tracks_.size()));
    next_song_ = 1;
  } else {
    StartSong(0, tracks_.size());
  }
}

SmfReader::~SmfReader() = default;

void SmfReader::CheckBeginnings() {
  if (tracks_.empty()) return;
  const std::uint64_t share =
      std::clamp<std::uint64_t>(kCheckedAtOpen / tracks_.size(), kSmallestWindow, kLargestWindow);
  for (const Track& track : tracks_) {
    Track probe = track;
    probe.Window.resize(static_cast<std::size_t>(share));
    do {
      probe.ReadEvent(*bytes_);
    } while (probe.Pending != Track::Kind::End && probe.Position - track.Position < share);
  }
}

void SmfReader::StartSong(std::size_t first, std::size_t end) {
  time_->Start(song_start_ns_);
  const std::size_t count = std::max<std::size_t>(1, songs_ ? 1 : tracks_.size());
  const std::size_t window = std::clamp(kWindowBudget / count, kSmallestWindow, kLargestWindow);
  for (std::size_t index = first; index < end; ++index) {
    Track& track = tracks_[index];
    track.Window.resize(
        std::min<std::uint64_t>(window, std::max<std::uint64_t>(1, track.End - track.Position)));
    track.ReadEvent(*bytes_);
    heap_.push_back(index);
  }
  std::make_heap(heap_.begin(), heap_.end(),
                 [this](std::size_t a, std::size_t b) { return Later(a, b); });
}

// The order of the merge: by the tick of the next event, then by track.
bool SmfReader::Later(std::size_t a, std::size_t b) const {
  const std::uint64_t ta = tracks_[a].EventTick, tb = tracks_[b].EventTick;
  return ta != tb ? ta > tb : a > b;
}

void SmfReader::Settle() {
  const auto later = [this](std::size_t a, std::size_t b) { return Later(a, b); };
  while (!ready_) {
    if (stale_) {
      // The track of the message handed out last reads on only now, so that an error further
      // on in it comes after that message.
      const std::size_t index = *stale_;
      stale_.reset();
      tracks_[index].ReadEvent(*bytes_);
      heap_.push_back(index);
      std::push_heap(heap_.begin(), heap_.end(), later);
      continue;
    }
    if (heap_.empty()) {
      if (!songs_ || next_song_ >= tracks_.size()) return;
      StartSong(next_song_, next_song_ + 1);
      ++next_song_;
      continue;
    }
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const std::size_t index = heap_.back();
    heap_.pop_back();
    Track& track = tracks_[index];
    switch (track.Pending) {
      case Track::Kind::Tempo:
        time_->Change(track.EventTick, track.Tempo);
        stale_ = index;
        break;
      case Track::Kind::Message:
        ready_ = track.Event;
        ready_->Time = ToDuration(time_->At(track.EventTick));
        stale_ = index;
        break;
      case Track::Kind::End:
        if (songs_) song_start_ns_ = time_->At(track.EventTick);
        std::vector<std::uint8_t>().swap(track.Window);
        break;
    }
  }
}

std::optional<SmfMessage> SmfReader::Next() {
  Settle();
  std::optional<SmfMessage> message = ready_;
  ready_.reset();
  return message;
}

std::optional<Duration> SmfReader::NextTime() {
  Settle();
  if (!ready_) return std::nullopt;
  return ready_->Time;
}

std::size_t SmfReader::ReadBody(std::uint64_t offset, std::span<std::uint8_t> out) {
  const std::size_t got = bytes_->ReadAt(offset, out);
  if (got == 0 && !out.empty()) {
    throw SmfError("byte " + std::to_string(offset) + ": " +
                   ShrunkFile("inside a System Exclusive event", bytes_->Size()));
  }
  return got;
}

TimedMessages ReadSmf(std::span<const std::uint8_t> file) {
  SmfReader reader(SmfBytesInMemory(file));
  TimedMessages out;
  std::vector<std::uint8_t> bytes;
  while (const std::optional<SmfMessage> message = reader.Next()) {
    bytes.assign(message->Head.begin(),
                 message->Head.begin() + static_cast<std::ptrdiff_t>(message->HeadLength));
    bytes.resize(message->HeadLength + message->BodyLength);
    reader.ReadBody(message->BodyOffset, std::span(bytes).subspan(message->HeadLength));
    out.Add(message->Time, bytes);
  }
  return out;
}

}  // namespace varnelodium
