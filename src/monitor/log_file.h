// The log file monitor.dat: opened for appending, header blocks, event lines, closing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "monitor/sink_failure.h"

namespace varnelodium {

inline constexpr std::string_view kLogFileName = "monitor.dat";
// How much of the file's end is searched for the end-of-file mark 0x1A.
inline constexpr int kLogTailLength = 128;
inline constexpr char kEndOfFileMark = 0x1A;
// Pending bytes are written out once they reach this much: at a hundred times the MIDI wire rate
// that is one write every few milliseconds, where a page a write took a few thousand a second.
inline constexpr std::size_t kLogBufferSize = 64 * 1024;
inline constexpr std::size_t kLogHeaderLength = 51;

struct LogFile {
  std::string Path{kLogFileName};  // relative to the current directory
  int Descriptor = -1;             // open exactly while LogOn is true
  // Buffered output, written out when full, when the program goes idle and on closing.
  std::string Pending;
};

// Opens the log file for appending (the 0x1A rule) and locks it against a second program logging
// to it; a failure ends the program. Does nothing when the file is open already.
void OpenLogFile(LogFile& log);
// The three header lines, with the date and time of `now`: 51 bytes.
std::string FormatLogHeader(const LocalTime& now);
void WriteLogHeader(LogFile& log, const LocalTime& now);
// Appends one line and CR LF. Does nothing when the file is not open.
void WriteLogLine(LogFile& log, std::string_view line);
// The same in two steps: the line is queued (nothing is written, nothing can fail), and the
// queue is written out once it is full.
void QueueLogLine(LogFile& log, std::string_view line);
void WriteOutLogWhenFull(LogFile& log);
// Writes out what is pending, so that the lines reach the file while logging stays on.
void FlushLogFile(LogFile& log);
// Stores everything (written out and synced to the disk) and closes; does nothing when the file
// is not open. A failure ends the program, with the file left closed.
void CloseLogFile(LogFile& log);
// The same without ending the program: the failure, if any, is returned, and the file is closed
// either way. For the ends of the program that already have a failure to report.
[[nodiscard]] SinkFailure StoreAndCloseLogFile(LogFile& log);

}  // namespace varnelodium
