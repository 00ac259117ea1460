#include "monitor/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/durable_file.h"
#include "core/program_end.h"

namespace varnelodium {

namespace {

// Cuts a regular file back to `size`, leaving other files as they are.
void CutBack(int descriptor, std::uint64_t size) {
  struct stat info {};
  if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
    [[maybe_unused]] const int ignored = ::ftruncate(descriptor, static_cast<off_t>(size));
  }
}

std::string WithThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::uint64_t TickOf(Duration sinceStart) {
  const auto ns = std::max<Duration::rep>(sinceStart.count(), 0);
  return static_cast<std::uint64_t>((ns + 500000) / 1000000);
}

bool EndsWith(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  return std::equal(tail.begin(), tail.end(), end.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

}  // namespace

RecordKind RecordKindOf(std::string_view path) {
  if (EndsWith(path, ".mid") || EndsWith(path, ".midi")) return RecordKind::MidiFile;
  if (EndsWith(path, ".syx")) return RecordKind::SysEx;
  return RecordKind::Raw;
}

// The record's own faults, beside the system's error numbers.
constexpr int kTrackFull = -1;  // a .mid's track would pass its longest length
constexpr int kCutShort = -2;   // another program cut the file short, or wrote to it
constexpr int kReplaced = -3;   // another program removed the file or put another in its place

void RecordFile::Tally::Count(const midi::Message& message, bool own) {
  const bool sysExStart = message.Kind == midi::MessageKind::SysEx && !message.Bytes.empty() &&
                          message.Bytes[0] == 0xF0;
  if (message.Kind != midi::MessageKind::SysEx || sysExStart) ++Messages;
  if (sysExStart) ++SysEx;
  if (own) ++Own;
}

void RecordFile::Open(const std::string& path, bool force, MonoTime start) {
  path_ = path;
  kind_ = RecordKindOf(path);
  // Created with no special attributes: 0644 as narrowed by the umask, and not through a link
  // that another user planted. Not blocking on the open, so that a FIFO without a reader is
  // refused instead of holding the program.
  descriptor_ = OpenDurableFile(path, O_WRONLY | O_NONBLOCK | (force ? O_TRUNC : O_EXCL));
  if (descriptor_ < 0 && errno == EEXIST && !force) {
    throw RecordFileExists(path + " exists already; give --force to overwrite it");
  }
  if (descriptor_ < 0) Fail("cannot create it", errno);
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0) Fail("cannot examine it", errno);
  // A regular file, or a character device such as /dev/null. A FIFO or socket would hold the
  // program once nobody reads it: refused.
  if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) Fail("not a file", ESPIPE);
  regular_ = S_ISREG(info.st_mode);
  const int status = ::fcntl(descriptor_, F_GETFL);
  if (status < 0 || ::fcntl(descriptor_, F_SETFL, status & ~O_NONBLOCK) != 0) {
    Fail("cannot examine it", errno);
  }
  opened_ = true;
  start_ = end_ = last_arrival_ = start;
  due_ = start + kRecordWriteOutInterval;
  pending_.reserve(1 << 16);
  out_.reserve(1 << 16);
  if (kind_ != RecordKind::MidiFile) return;
  // The header, the tempo and the end of the track: a valid file from the start.
  out_ = midi::SmfHeader(0);
  track_.AppendTempo(out_);
  file_end_ = out_.size();
  track_.AppendEndOfTrack(out_, 0);
  const auto trackLength = static_cast<std::uint32_t>(out_.size() - midi::kSmfHeaderLength);
  std::vector<std::uint8_t> header = midi::SmfHeader(trackLength);
  std::copy(header.begin(), header.end(), out_.begin());
  if (const int error = WriteAt(out_, 0)) Fail("cannot write it", error);
  size_ = out_.size();
  out_.clear();
}

void RecordFile::Arrived(std::span<const std::uint8_t> bytes, MonoTime now,
                         std::optional<Duration> at) {
  if (descriptor_ < 0) return;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  const MonoTime time = at ? start_ + *at : now;
  chunks_.push_back({pending_.size(), time});
  last_arrival_ = time;
  // Once a second; sooner only when a second brings more than the buffer's worth (a file read
  // as fast as it can be), so that the memory stays bounded.
  if (now >= due_ || pending_.size() >= kRecordBufferLimit) {
    if (const int error = WriteOut(now, false)) Fail("cannot write it", error);
  }
}

void RecordFile::WriteOutIfDue(MonoTime now) {
  if (descriptor_ < 0 || pending_.empty() || now < due_) return;
  if (const int error = WriteOut(now, false)) Fail("cannot write it", error);
}

std::optional<MonoTime> RecordFile::NextWriteOut() const {
  if (descriptor_ < 0 || pending_.empty()) return std::nullopt;
  return due_;
}

void RecordFile::Encode(std::span<const std::uint8_t> bytes, std::uint64_t tick) {
  const auto take = [&](const midi::Message& message) {
    if (!filter_.Shows(message)) return;
    switch (kind_) {
      case RecordKind::MidiFile:
        pending_tally_.Count(message, track_.AppendMessage(out_, tick, message));
        break;
      case RecordKind::SysEx:
        TakeSysEx(message);
        break;
      case RecordKind::Raw:
        // Only with a filter: the messages shown, each with its status byte.
        out_.insert(out_.end(), message.Bytes.begin(), message.Bytes.end());
        break;
    }
  };
  if (bytes.empty()) {
    parser_.Finish(take);
  } else {
    parser_.Feed(bytes, take);
  }
}

// A .syx keeps whole SysEx messages only. One that the parser delivers in pieces (longer than
// its piece of 1 MiB) goes to the file piece by piece as it comes, and when something cuts it off
// it is cut off the file again.
void RecordFile::TakeSysEx(const midi::Message& message) {
  if (message.Kind == midi::MessageKind::SysEx) {
    if (message.Bytes[0] == 0xF0) {
      sysex_open_ = true;
      sysex_begin_ = file_end_ + out_.size();
    }
    if (!sysex_open_) return;
    out_.insert(out_.end(), message.Bytes.begin(), message.Bytes.end());
    if (message.Continues) return;
    sysex_open_ = false;
    ++pending_tally_.Messages;
    ++pending_tally_.SysEx;
    return;
  }
  if (message.Kind != midi::MessageKind::Incomplete || message.Status != 0xF0 || !sysex_open_) {
    return;
  }
  sysex_open_ = false;
  if (sysex_begin_ >= file_end_) {
    out_.resize(static_cast<std::size_t>(sysex_begin_ - file_end_));
  } else {
    // It began in an earlier write-out: the file is cut back to its beginning before the rest.
    out_.clear();
    file_end_ = sysex_begin_;
    cut_open_sysex_ = true;
  }
}

int RecordFile::CheckUnchanged() {
  if (!regular_) return 0;
  struct stat held {};
  if (::fstat(descriptor_, &held) != 0) return errno;
  if (static_cast<std::uint64_t>(held.st_size) != size_) {
    found_size_ = static_cast<std::uint64_t>(held.st_size);
    return kCutShort;
  }
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino) {
    return kReplaced;
  }
  return 0;
}

int RecordFile::WriteOut(MonoTime now, bool last) {
  out_.clear();
  pending_tally_ = {};
  // Raw bytes go as they came unless a filter leaves some out.
  if (kind_ != RecordKind::Raw || filter_.Active()) {
    std::size_t begin = 0;
    for (const Chunk& chunk : chunks_) {
      const std::span<const std::uint8_t> bytes(pending_.data() + begin, chunk.End - begin);
      Encode(bytes, TickOf(chunk.Time - start_));
      begin = chunk.End;
    }
    // A message that the end cuts off is kept as far as it came, at the time of its last byte.
    if (last) Encode({}, TickOf(last_arrival_ - start_));
  }
  due_ = now + kRecordWriteOutInterval;
  int error = CheckUnchanged();
  if (error == 0) {
    switch (kind_) {
      case RecordKind::MidiFile:
        error = WriteMidiFile(TickOf(std::max(now, last_arrival_) - start_), last);
        break;
      case RecordKind::SysEx:
        error = Append(last);
        break;
      case RecordKind::Raw:
        if (!filter_.Active()) out_.swap(pending_);
        error = Append(last);
        if (!filter_.Active()) out_.swap(pending_);
        break;
    }
  }
  if (error == 0) {
    stored_.Messages += pending_tally_.Messages;
    stored_.SysEx += pending_tally_.SysEx;
    stored_.Own += pending_tally_.Own;
    end_ = std::max(now, last_arrival_);
  }
  pending_.clear();
  chunks_.clear();
  out_.clear();
  return error;
}

// The events and a new end-of-track go after the old end-of-track, then the track's length takes
// them in, then a neutral event of the same size takes the old end-of-track's place. The file is
// valid between any two of these writes: before the length, the track ends with the old
// end-of-track as it did; after it, the old end-of-track ends the track for a reader that stops
// there, and the new one for a reader that reads on to the track's length. A write that fails
// leaves the file as it was after the last write-out.
int RecordFile::WriteMidiFile(std::uint64_t endTick, bool last) {
  if (out_.empty() && !last) return 0;
  track_.AppendEndOfTrack(out_, last ? endTick : track_.LastTick());
  constexpr std::size_t kOld = midi::kSmfEndOfTrackLength;
  const std::uint64_t at = file_end_ + kOld;
  const std::uint64_t fileSize = at + out_.size();
  if (fileSize - midi::kSmfHeaderLength > track_limit_) return kTrackFull;
  if (const int error = WriteAt(out_, at)) {
    CutBack(descriptor_, at);
    return error;
  }
  size_ = fileSize;
  std::vector<std::uint8_t> length;
  midi::AppendBigEndian32(length, static_cast<std::uint32_t>(fileSize - midi::kSmfHeaderLength));
  if (const int error = WriteAt(length, midi::kSmfTrackLengthOffset)) return error;
  if (const int error = WriteAt(midi::kSmfNeutralEvent, file_end_)) return error;
  file_end_ = fileSize - (last ? 0 : kOld);
  return 0;
}

// The bytes of out_ at the end of the file. Raw bytes that the disk took in part stay (the file
// holds a beginning of the input) and are counted; SysEx messages are cut back to the last whole
// one.
int RecordFile::Append(bool last) {
  if (cut_open_sysex_) {
    CutBack(descriptor_, file_end_);
    size_ = file_end_;
    cut_open_sysex_ = false;
  }
  std::size_t written = 0;
  const int error = WriteAt(out_, file_end_, &written);
  if (kind_ == RecordKind::Raw) {
    const auto count = [this](const midi::Message& message) { stored_.Count(message, false); };
    count_parser_.Feed(std::span(out_).first(written), count);
    if (error == 0 && last) count_parser_.Finish(count);
  }
  if (error != 0 && kind_ == RecordKind::SysEx) {
    const std::uint64_t whole = sysex_open_ ? std::min(sysex_begin_, file_end_) : file_end_;
    CutBack(descriptor_, whole);
    return error;
  }
  file_end_ += written;
  size_ = file_end_;
  return error;
}

int RecordFile::WriteAt(std::span<const std::uint8_t> data, std::uint64_t offset,
                        std::size_t* written) {
  std::size_t count = 0;
  const int error = WriteAll(descriptor_, data, offset, count);
  if (written != nullptr) *written = count;
  if (watch_) watch_();
  return error;
}

void RecordFile::Abandon(bool failed) {
  AbandonFile(descriptor_);
  stopped_early_ = stopped_early_ || failed;
  pending_.clear();
  chunks_.clear();
}

SinkFailure RecordFile::FailureOf(std::string_view action, int error) const {
  const std::string file = "record file " + path_ + ": ";
  switch (error) {
    case kTrackFull:
      return {"Record full", file +
                                 "a MIDI file's track holds at most 4 GiB, and the record stops "
                                 "here with everything before; record a longer take into a raw "
                                 "file (any name but .mid or .syx)"};
    case kCutShort:
      return {kPathFileAccessError, file + (found_size_ < size_ ? "cut short" : "written to") +
                                        " by another program (" + WithThousands(found_size_) +
                                        " bytes where the record wrote " + WithThousands(size_) +
                                        "); the record stops; record into a file that no other "
                                        "program writes"};
    case kReplaced:
      return {kPathFileAccessError,
              file +
                  "replaced or removed by another program; the record stops; record into a "
                  "file that no other program writes"};
    default:
      return RecordFailure(path_, action, error);
  }
}

void RecordFile::Fail(std::string_view action, int error) {
  SinkFailure failure = FailureOf(action, error);
  Abandon(true);
  EndWithFailure(failure.Text, std::move(failure.Detail));
}

SinkFailure RecordFile::StoreAndClose(MonoTime now) {
  if (descriptor_ < 0) return {};
  if (const int error = WriteOut(now, true)) {
    SinkFailure failure = FailureOf("cannot write it", error);
    Abandon(true);
    return failure;
  }
  if (const FileFault fault = StoreAndCloseFile(descriptor_)) {
    stopped_early_ = true;
    return RecordFailure(path_, fault.Action, fault.Error);
  }
  return {};
}

std::string RecordFile::Summary() const {
  if (!opened_) return {};
  const auto seconds = std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(end_ - start_).count(), 0);
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  std::string text = "recorded " + WithThousands(stored_.Messages) +
                     (stored_.Messages == 1 ? " message, " : " messages, ") +
                     WithThousands(stored_.SysEx) + " SysEx, " + clock + " to " + path_;
  std::string notes;
  if (stored_.Own > 0) {
    notes = WithThousands(stored_.Own) + " in events that only this program replays";
  }
  if (stopped_early_) notes += std::string(notes.empty() ? "" : "; ") + "stopped early";
  if (!notes.empty()) text += " (" + notes + ")";
  return text;
}

}  // namespace varnelodium
