#include "monitor/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/file_open.h"
#include "core/program_end.h"

namespace varnelodium {

namespace {

// Writes all of `data` at `offset`, retrying a short write for the rest. Returns 0 or the error
// number; `written` tells how much was written either way.
int WriteAllAt(int descriptor, std::span<const std::uint8_t> data, std::uint64_t offset,
               std::size_t& written) {
  written = 0;
  while (written < data.size()) {
    const ssize_t n = ::pwrite(descriptor, data.data() + written, data.size() - written,
                               static_cast<off_t>(offset + written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing of a non-empty buffer: the disk takes no more.
    if (n == 0) return ENOSPC;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int WriteAllAt(int descriptor, std::span<const std::uint8_t> data, std::uint64_t offset) {
  std::size_t written = 0;
  return WriteAllAt(descriptor, data, offset, written);
}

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

void RecordFile::Open(const std::string& path, bool force, MonoTime start) {
  path_ = path;
  kind_ = RecordKindOf(path);
  // Created with no special attributes: 0644 as narrowed by the umask, and not through a link
  // that another user planted. Not blocking on the open, so that a FIFO without a reader is
  // refused instead of holding the program.
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (force ? O_TRUNC : O_EXCL);
  descriptor_ = OpenWithoutForeignLinks(path, flags);
  if (descriptor_ < 0 && errno == EEXIST && !force) {
    throw RecordFileExists(path + " exists already; give --force to overwrite it");
  }
  if (descriptor_ < 0) Fail("cannot create it", errno);
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0) Fail("cannot examine it", errno);
  // A regular file, or a character device such as /dev/null. A FIFO or socket would hold the
  // program once nobody reads it: refused.
  if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) Fail("not a file", ESPIPE);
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
  if (const int error = WriteAllAt(descriptor_, out_, 0)) Fail("cannot write it", error);
  out_.clear();
}

void RecordFile::Arrived(std::span<const std::uint8_t> bytes, MonoTime now) {
  if (descriptor_ < 0) return;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  chunks_.push_back({pending_.size(), now});
  last_arrival_ = now;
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
    const bool sysExStart = message.Kind == midi::MessageKind::SysEx && !message.Bytes.empty() &&
                            message.Bytes[0] == 0xF0;
    if (message.Kind != midi::MessageKind::SysEx || sysExStart) ++messages_;
    if (sysExStart) ++sys_ex_;
    if (kind_ == RecordKind::MidiFile) {
      track_.AppendMessage(out_, tick, message);
    } else if (kind_ == RecordKind::SysEx && message.Kind == midi::MessageKind::SysEx) {
      out_.insert(out_.end(), message.Bytes.begin(), message.Bytes.end());
    }
  };
  if (bytes.empty()) {
    parser_.Finish(take);
  } else {
    parser_.Feed(bytes, take);
  }
}

int RecordFile::WriteOut(MonoTime now, bool last) {
  out_.clear();
  std::size_t begin = 0;
  for (const Chunk& chunk : chunks_) {
    const std::span<const std::uint8_t> bytes(pending_.data() + begin, chunk.End - begin);
    Encode(bytes, TickOf(chunk.Time - start_));
    begin = chunk.End;
  }
  // A message that the end cuts off is kept as far as it came, at the time of its last byte.
  if (last) Encode({}, TickOf(last_arrival_ - start_));
  end_ = now;
  due_ = now + kRecordWriteOutInterval;
  int error = 0;
  switch (kind_) {
    case RecordKind::MidiFile:
      error = WriteMidiFile(TickOf(now - start_), last);
      break;
    case RecordKind::SysEx:
      error = Append();
      break;
    case RecordKind::Raw:
      out_.swap(pending_);
      error = Append();
      out_.swap(pending_);
      break;
  }
  pending_.clear();
  chunks_.clear();
  out_.clear();
  return error;
}

// The events and a new end-of-track go where the old end-of-track begins. That one stays in
// place until the rest has found room on the disk, so that a write that fails leaves the file as
// it was after the last write-out, valid.
int RecordFile::WriteMidiFile(std::uint64_t endTick, bool last) {
  if (out_.empty() && !last) return 0;
  track_.AppendEndOfTrack(out_, last ? endTick : track_.LastTick());
  const std::uint64_t fileSize = file_end_ + out_.size();
  const std::span<const std::uint8_t> all(out_);
  constexpr std::size_t kOld = midi::kSmfEndOfTrackLength;
  if (const int error = WriteAllAt(descriptor_, all.subspan(kOld), file_end_ + kOld)) {
    CutBack(descriptor_, file_end_ + kOld);
    return error;
  }
  if (const int error = WriteAllAt(descriptor_, all.first(kOld), file_end_)) return error;
  std::vector<std::uint8_t> length;
  midi::AppendBigEndian32(length, static_cast<std::uint32_t>(fileSize - midi::kSmfHeaderLength));
  if (const int error = WriteAllAt(descriptor_, length, midi::kSmfTrackLengthOffset)) {
    return error;
  }
  file_end_ = fileSize - (last ? 0 : kOld);
  return 0;
}

// The bytes of out_ at the end of the file. Raw bytes that the disk took in part stay (the file
// holds a beginning of the input); SysEx messages are cut back to the last whole write-out.
int RecordFile::Append() {
  std::size_t written = 0;
  const int error = WriteAllAt(descriptor_, out_, file_end_, written);
  if (error != 0 && kind_ == RecordKind::SysEx) {
    CutBack(descriptor_, file_end_);
    return error;
  }
  file_end_ += written;
  return error;
}

void RecordFile::Abandon() {
  if (descriptor_ >= 0) {
    ::fsync(descriptor_);
    ::close(descriptor_);
  }
  descriptor_ = -1;
  pending_.clear();
  chunks_.clear();
}

void RecordFile::Fail(std::string_view action, int error) {
  Abandon();
  SinkFailure failure = RecordFailure(path_, action, error);
  EndWithFailure(failure.Text, std::move(failure.Detail));
}

SinkFailure RecordFile::StoreAndClose(MonoTime now) {
  if (descriptor_ < 0) return {};
  if (const int error = WriteOut(now, true)) {
    Abandon();
    return RecordFailure(path_, "cannot write it", error);
  }
  if (::fsync(descriptor_) != 0) {
    const int error = errno;
    // A character device such as /dev/null has nothing to store and says so with EINVAL.
    struct stat info {};
    const bool special = ::fstat(descriptor_, &info) == 0 && !S_ISREG(info.st_mode);
    if (!(special && (error == EINVAL || error == EROFS))) {
      Abandon();
      return RecordFailure(path_, "cannot store it on the disk", error);
    }
  }
  // The descriptor is released whatever close reports; EINTR leaves nothing to retry on Linux.
  const int closed = ::close(descriptor_);
  const int error = errno;
  descriptor_ = -1;
  if (closed != 0 && error != EINTR) return RecordFailure(path_, "cannot close it", error);
  return {};
}

std::string RecordFile::Summary() const {
  if (!opened_) return {};
  const auto seconds = std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(end_ - start_).count(), 0);
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return "recorded " + WithThousands(messages_) + (messages_ == 1 ? " message, " : " messages, ") +
         WithThousands(sys_ex_) + " SysEx, " + clock + " to " + path_;
}

}  // namespace varnelodium
