#include "monitor/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/durable_file.h"
#include "core/program_end.h"

namespace varnelodium {

namespace {

// A failed write of the pending text may have stored part of a line (the disk took only some of
// its bytes). That part is cut off again, so that the file ends with the last whole line it
// holds. Only a regular file that ends where the part ends is cut.
void CutTornLine(const LogFile& log, std::size_t written) {
  const std::string_view stored(log.Pending.data(), written);
  const std::size_t lastEnd = stored.rfind("\r\n");
  const std::size_t whole = lastEnd == std::string_view::npos ? 0 : lastEnd + 2;
  if (whole == written) return;
  struct stat info {};
  const off_t end = ::lseek(log.Descriptor, 0, SEEK_CUR);
  if (end < 0 || ::fstat(log.Descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size != end) {
    return;
  }
  const off_t cut = end - static_cast<off_t>(written - whole);
  if (::ftruncate(log.Descriptor, cut) == 0) ::lseek(log.Descriptor, cut, SEEK_SET);
}

// Writes out all that is pending; on a failure, no part of a line stays in the file.
int WritePending(LogFile& log) {
  std::size_t written = 0;
  const int error = WriteAll(log.Descriptor, log.Pending, written);
  if (error != 0) CutTornLine(log, written);
  return error;
}

// Leaves the file closed with nothing pending, so that no later close writes the failed bytes
// again. What was written before the failure is stored as far as the disk still can.
void Abandon(LogFile& log) {
  AbandonFile(log.Descriptor);
  log.Pending.clear();
}

[[noreturn]] void Fail(LogFile& log, std::string_view action, int error) {
  Abandon(log);
  SinkFailure failure = LogFailure(log.Path, action, error);
  EndWithFailure(failure.Text, std::move(failure.Detail));
}

// The write position by the 0x1A rule: the first 0x1A among the last 128 bytes, or the end.
// Returns the error number of a failed read, or 0.
int FindWritePosition(int descriptor, off_t size, off_t& position) {
  position = size;
  if (size == 0) return 0;
  char tail[kLogTailLength];
  const off_t start = size - std::min<off_t>(size, kLogTailLength);
  const auto wanted = static_cast<std::size_t>(size - start);
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n =
        ::pread(descriptor, tail + got, wanted - got, start + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;  // shortened meanwhile: search what was read
    got += static_cast<std::size_t>(n);
  }
  if (const void* mark = std::memchr(tail, kEndOfFileMark, got)) {
    position = start + (static_cast<const char*>(mark) - tail);
  }
  return 0;
}

void AppendTwoDigits(std::string& out, int value) {
  value = std::clamp(value, 0, 99);
  out.push_back(static_cast<char>('0' + value / 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

void OpenLogFile(LogFile& log) {
  if (log.Descriptor >= 0) return;
  log.Pending.clear();
  // Created with no special attributes: 0644 as narrowed by the umask; a link that another user
  // planted is not followed.
  log.Descriptor = OpenDurableFile(log.Path, O_RDWR);
  if (log.Descriptor < 0) Fail(log, "cannot open or create it", errno);
  log.Pending.reserve(kLogBufferSize + 128);
  // One program at a time: a second one logging to the same file is refused. A file system that
  // cannot lock at all (ENOLCK, EOPNOTSUPP) is logged to without the lock.
  if (::flock(log.Descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    Fail(log, "cannot lock it", EWOULDBLOCK);
  }
  struct stat info {};
  if (::fstat(log.Descriptor, &info) != 0) Fail(log, "cannot examine it", errno);
  // A regular file is appended to; a character device (/dev/null, a terminal) is written as it
  // is. A FIFO or socket would hold the program once nobody reads it: refused.
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) Fail(log, "not a file", ESPIPE);
  if (!S_ISREG(info.st_mode)) return;
  off_t position = 0;
  if (const int error = FindWritePosition(log.Descriptor, info.st_size, position)) {
    Fail(log, "cannot read it", error);
  }
  if (::lseek(log.Descriptor, position, SEEK_SET) < 0) Fail(log, "cannot position it", errno);
}

std::string FormatLogHeader(const LocalTime& now) {
  // The hundredths are rounded into the seconds, with the carries into minutes and hours. The
  // last half second of a day keeps 23:59:59: rounding up would show 24:00:00, or midnight under
  // the date of the day that is ending. A leap second shows as 23:59:59 as well.
  constexpr int kLastSecondOfDay = 24 * 3600 - 1;
  int seconds = now.Hour * 3600 + now.Minute * 60 + now.Second;
  if (now.Hundredths >= 50) ++seconds;
  seconds = std::clamp(seconds, 0, kLastSecondOfDay);

  std::string header;
  header.reserve(kLogHeaderLength);
  header.append(" \r\n");
  AppendTwoDigits(header, now.Month);
  header.push_back('-');
  AppendTwoDigits(header, now.Day);
  header.push_back('-');
  AppendTwoDigits(header, now.Year / 100);
  AppendTwoDigits(header, now.Year % 100);
  // The time starts in the next print zone of 14 columns, at column 15.
  header.append(4, ' ');
  AppendTwoDigits(header, seconds / 3600);
  header.push_back(':');
  AppendTwoDigits(header, seconds / 60 % 60);
  header.push_back(':');
  AppendTwoDigits(header, seconds % 60);
  header.append("\r\n");
  header.append(22, '-');
  header.append("\r\n");
  return header;
}

void WriteLogHeader(LogFile& log, const LocalTime& now) {
  if (log.Descriptor < 0) return;
  // One reading of the clock gives the date and the time together, so the two always belong to
  // the same moment (the date is taken first, as it is written).
  log.Pending.append(FormatLogHeader(now));
  if (log.Pending.size() >= kLogBufferSize) FlushLogFile(log);
}

void QueueLogLine(LogFile& log, std::string_view line) {
  if (log.Descriptor < 0) return;
  log.Pending.append(line);
  log.Pending.append("\r\n");
}

void WriteOutLogWhenFull(LogFile& log) {
  if (log.Pending.size() >= kLogBufferSize) FlushLogFile(log);
}

void WriteLogLine(LogFile& log, std::string_view line) {
  QueueLogLine(log, line);
  WriteOutLogWhenFull(log);
}

void FlushLogFile(LogFile& log) {
  if (log.Descriptor < 0 || log.Pending.empty()) return;
  if (const int error = WritePending(log)) Fail(log, "cannot write it", error);
  log.Pending.clear();
}

SinkFailure StoreAndCloseLogFile(LogFile& log) {
  if (log.Descriptor < 0) return {};
  if (const int error = WritePending(log)) {
    Abandon(log);
    return LogFailure(log.Path, "cannot write it", error);
  }
  log.Pending.clear();
  if (const FileFault fault = StoreAndCloseFile(log.Descriptor)) {
    return LogFailure(log.Path, fault.Action, fault.Error);
  }
  return {};
}

void CloseLogFile(LogFile& log) {
  SinkFailure failure = StoreAndCloseLogFile(log);
  if (failure) EndWithFailure(failure.Text, std::move(failure.Detail));
}

}  // namespace varnelodium
