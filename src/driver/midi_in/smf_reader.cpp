#include "driver/midi_in/smf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace varnelodium {

namespace {

// Microseconds per quarter note until a track says otherwise: 120 beats per minute.
constexpr std::uint32_t kDefaultTempo = 500000;
// Song times are kept below this (about 31 years), far from the limits of the clock's arithmetic.
constexpr double kLatestTime = 1e18;

std::string Hex(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::uint32_t BigEndian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (const std::uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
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

struct Event {
  std::uint64_t Tick;
  std::size_t Begin;  // its bytes in the shared pool
  std::size_t Length;
};

struct TempoChange {
  std::uint64_t Tick;
  std::uint32_t MicrosPerQuarter;
};

// One timeline: all tracks of a format 0 or 1 file, or one track of a format 2 file.
struct Song {
  std::vector<Event> Events;  // in track order, and within a track in file order
  std::vector<TempoChange> Tempi;
  std::uint64_t EndTick = 0;
};

// A reading position inside one chunk of the file; every read is checked against the chunk's end.
class ChunkReader {
 public:
  ChunkReader(std::span<const std::uint8_t> file, std::size_t begin, std::size_t end,
              std::string where)
      : file_(file), position_(begin), end_(end), where_(std::move(where)) {}

  std::size_t Position() const { return position_; }
  bool AtEnd() const { return position_ >= end_; }

  [[noreturn]] void Fail(std::size_t at, const std::string& what) const {
    throw SmfError(where_ + ", byte " + std::to_string(at) + ": " + what);
  }

  std::uint8_t Byte(const char* inside) {
    if (AtEnd()) Fail(position_, std::string("the track ends inside ") + inside);
    return file_[position_++];
  }

  std::uint32_t VarLen(const char* inside) {
    const std::size_t at = position_;
    std::uint32_t value = 0;
    for (int count = 0; count < 4; ++count) {
      const std::uint8_t byte = Byte(inside);
      value = (value << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) return value;
    }
    Fail(at, std::string("a variable-length number in ") + inside + " is longer than 4 bytes");
  }

  std::span<const std::uint8_t> Take(std::uint32_t length, const char* what) {
    if (length > end_ - position_) {
      Fail(position_, std::string(what) + " of " + std::to_string(length) +
                          " bytes runs past the end of the track (" +
                          std::to_string(end_ - position_) + " bytes left)");
    }
    const std::span<const std::uint8_t> bytes = file_.subspan(position_, length);
    position_ += length;
    return bytes;
  }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t position_;
  std::size_t end_;
  std::string where_;
};

// Parses the events of one track into `song`, their bytes into `pool`.
class TrackParser {
 public:
  TrackParser(ChunkReader& reader, Song& song, std::vector<std::uint8_t>& pool)
      : reader_(reader), song_(song), pool_(pool) {}

  void Run() {
    while (!reader_.AtEnd()) {
      tick_ += reader_.VarLen("a delta time");
      const std::size_t at = reader_.Position();
      const std::uint8_t status = reader_.Byte("an event");
      if (status == 0xFF) {
        if (Meta(at)) break;
      } else if (status == 0xF0 || status == 0xF7) {
        SystemExclusive(status);
      } else if (status > 0xF0) {
        reader_.Fail(at, "status byte " + Hex(status) +
                             " cannot stand in a track (system messages go in escape events)");
      } else {
        ChannelMessage(status, at);
      }
    }
    song_.EndTick = std::max(song_.EndTick, tick_);
  }

 private:
  // Returns true at the end of the track.
  bool Meta(std::size_t at) {
    const std::uint8_t type = reader_.Byte("a meta event");
    const std::span<const std::uint8_t> data =
        reader_.Take(reader_.VarLen("a meta event"), "a meta event");
    if (type == 0x2F) return true;
    if (type == 0x51) {
      if (data.size() < 3) {
        reader_.Fail(
            at, "a tempo event with " + std::to_string(data.size()) + " data bytes (3 expected)");
      }
      song_.Tempi.push_back({tick_, BigEndian(data.first(3))});
    }
    return false;
  }

  // F0 events go out as F0 and their data; F7 (escape) events as the bytes they carry.
  void SystemExclusive(std::uint8_t status) {
    const std::span<const std::uint8_t> data =
        reader_.Take(reader_.VarLen("a System Exclusive event"), "a System Exclusive event");
    const std::size_t begin = pool_.size();
    if (status == 0xF0) pool_.push_back(0xF0);
    pool_.insert(pool_.end(), data.begin(), data.end());
    Emit(begin);
  }

  // A channel message, with its status byte or under running status.
  void ChannelMessage(std::uint8_t byte, std::size_t at) {
    std::uint8_t first = byte;
    if (byte & 0x80) {
      running_ = byte;
      first = DataByte();
    } else if (running_ == 0) {
      reader_.Fail(at, "data byte " + Hex(byte) + " without a status byte before it");
    }
    const std::size_t begin = pool_.size();
    pool_.push_back(running_);
    pool_.push_back(first);
    const std::uint8_t kind = running_ & 0xF0;
    if (kind != 0xC0 && kind != 0xD0) pool_.push_back(DataByte());
    Emit(begin);
  }

  std::uint8_t DataByte() {
    const std::size_t at = reader_.Position();
    const std::uint8_t byte = reader_.Byte("a channel message");
    if (byte & 0x80) {
      reader_.Fail(at, "status byte " + Hex(byte) + " where a data byte of a message belongs");
    }
    return byte;
  }

  void Emit(std::size_t begin) {
    if (pool_.size() > begin) song_.Events.push_back({tick_, begin, pool_.size() - begin});
  }

  ChunkReader& reader_;
  Song& song_;
  std::vector<std::uint8_t>& pool_;
  std::uint64_t tick_ = 0;
  std::uint8_t running_ = 0;
};

struct Header {
  unsigned Format;
  unsigned Tracks;
  Timebase Time;
  std::size_t End;  // where the first chunk after the header begins
};

Header ReadHeader(std::span<const std::uint8_t> file) {
  if (file.size() < 8 || std::memcmp(file.data(), "MThd", 4) != 0) {
    throw SmfError("byte 0: not a MIDI file (it does not begin with an MThd header)");
  }
  const auto fail = [](std::size_t at, const std::string& what) {
    throw SmfError("header, byte " + std::to_string(at) + ": " + what);
  };
  const std::uint32_t length = BigEndian(file.subspan(4, 4));
  if (length < 6) fail(4, "a header length of " + std::to_string(length) + " (6 expected)");
  if (length > file.size() - 8) {
    fail(4, "the header's length (" + std::to_string(length) +
                " bytes) runs past the end of the file (" + std::to_string(file.size() - 8) +
                " bytes left)");
  }
  Header header{};
  header.Format = BigEndian(file.subspan(8, 2));
  header.Tracks = BigEndian(file.subspan(10, 2));
  header.End = 8 + std::size_t{length};
  if (header.Format > 2) {
    fail(8, "format " + std::to_string(header.Format) + " is not a MIDI file format (0, 1 or 2)");
  }
  const std::uint32_t division = BigEndian(file.subspan(12, 2));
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

Duration ToDuration(double ns) {
  return Duration(static_cast<Duration::rep>(std::clamp(ns, 0.0, kLatestTime)));
}

// Adds the song's events to `out` in time order, the song beginning at `start_ns`; returns the
// time at which the song ends.
double AppendSong(Song& song, const Timebase& time, const std::vector<std::uint8_t>& pool,
                  double start_ns, TimedMessages& out) {
  const auto by_tick = [](const auto& a, const auto& b) { return a.Tick < b.Tick; };
  std::stable_sort(song.Events.begin(), song.Events.end(), by_tick);
  std::stable_sort(song.Tempi.begin(), song.Tempi.end(), by_tick);
  std::size_t next_tempo = 0;
  std::uint64_t segment_tick = 0;  // the tick of the last tempo change passed
  double segment_ns = start_ns;    // and its time
  double ns_per_tick = time.NsPerTick(kDefaultTempo);
  const auto time_of = [&](std::uint64_t tick) {
    for (; next_tempo < song.Tempi.size() && song.Tempi[next_tempo].Tick <= tick; ++next_tempo) {
      const TempoChange& change = song.Tempi[next_tempo];
      segment_ns += static_cast<double>(change.Tick - segment_tick) * ns_per_tick;
      segment_tick = change.Tick;
      ns_per_tick = time.NsPerTick(change.MicrosPerQuarter);
    }
    return segment_ns + static_cast<double>(tick - segment_tick) * ns_per_tick;
  };
  const std::span<const std::uint8_t> bytes(pool);
  for (const Event& event : song.Events) {
    out.Add(ToDuration(time_of(event.Tick)), bytes.subspan(event.Begin, event.Length));
  }
  return time_of(song.EndTick);
}

}  // namespace

TimedMessages ReadSmf(std::span<const std::uint8_t> file) {
  const Header header = ReadHeader(file);
  std::vector<Song> songs(header.Format == 2 ? header.Tracks : 1);
  std::vector<std::uint8_t> pool;
  std::size_t position = header.End;
  for (unsigned track = 1; track <= header.Tracks;) {
    const std::string where = "track " + std::to_string(track);
    const std::size_t left = file.size() - position;
    if (left == 0) {
      throw SmfError(where + ": the file ends after " + std::to_string(track - 1) + " of " +
                     std::to_string(header.Tracks) + " tracks (it is truncated)");
    }
    if (left < 8) {
      throw SmfError(where + ", byte " + std::to_string(position) +
                     ": the file ends inside a chunk header (it is truncated)");
    }
    const std::size_t body = position + 8;
    const std::uint32_t length = BigEndian(file.subspan(position + 4, 4));
    if (length > file.size() - body) {
      throw SmfError(where + ", byte " + std::to_string(position + 4) + ": the chunk's length (" +
                     std::to_string(length) + " bytes) runs past the end of the file (" +
                     std::to_string(file.size() - body) + " bytes left; it is truncated)");
    }
    // Chunks of other types may stand between the tracks; they are skipped.
    if (std::memcmp(file.data() + position, "MTrk", 4) == 0) {
      ChunkReader reader(file, body, body + length, where);
      TrackParser(reader, songs[header.Format == 2 ? track - 1 : 0], pool).Run();
      ++track;
    }
    position = body + length;
  }
  TimedMessages out;
  out.Bytes.reserve(pool.size());
  double start_ns = 0;
  for (Song& song : songs) start_ns = AppendSong(song, header.Time, pool, start_ns, out);
  return out;
}

}  // namespace varnelodium
