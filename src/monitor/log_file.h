// The log file monitor.dat: opened for appending, header blocks, event lines, closing.
#pragma once

#include <string>
#include <string_view>

namespace varnelodium {

struct ProgramState;

inline constexpr std::string_view kLogFileName = "monitor.dat";

struct LogFile {
  std::string Path{kLogFileName};  // relative to the current directory
  int Descriptor = -1;             // open exactly while LogOn is true
  // Buffered output, written out when full and on closing.
  std::string Pending;
};

// Opens the log file for appending (the 0x1A rule); a failure ends the program.
void OpenLogFile(ProgramState& state);
void WriteLogHeader(ProgramState& state);
// Appends one line and CR LF.
void WriteLogLine(ProgramState& state, std::string_view line);
// Writes out the lines still buffered; a failure ends the program.
void FlushLogFile(ProgramState& state);
// Stores everything and closes; does nothing when the file is not open.
void CloseLogFile(ProgramState& state);

}  // namespace varnelodium
