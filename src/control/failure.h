// How the program ends: Quit, a failure of the printer or the log file, or a terminating signal.
// Each unwinds to the entry point as a ProgramEnd, which restores the terminal, stores and closes
// what is open, takes the interface out of UART mode, and then reports and exits.
#pragma once

#include <string>
#include <string_view>

namespace varnelodium {

struct ProgramState;

// The fixed failure texts.
inline constexpr std::string_view kDeviceUnavailable = "Device unavailable";
inline constexpr std::string_view kDeviceTimeout = "Device timeout";
inline constexpr std::string_view kOutOfPaper = "Out of paper";
inline constexpr std::string_view kDeviceFault = "Device fault";
inline constexpr std::string_view kDiskFull = "Disk full";
inline constexpr std::string_view kPermissionDenied = "Permission denied";
inline constexpr std::string_view kPathFileAccessError = "Path/File access error";
inline constexpr std::string_view kDiskNotReady = "Disk not ready";
inline constexpr std::string_view kDiskMediaError = "Disk-media error";
inline constexpr std::string_view kDeviceIoError = "Device I/O error";

struct ProgramEnd {
  int ExitStatus = 0;
  std::string Text;    // the fixed text, or a short message; empty after Quit
  std::string Detail;  // which file or device, and the system's own message
};

// Ends the program with a fixed failure text (exit status 1). `detail` names the file or device
// and the cause.
[[noreturn]] void EndWithFailure(ProgramState& state, std::string_view text, std::string detail);

// What every way out does before the program exits: the log file stored and closed, the
// interface out of UART mode, the terminal restored. Safe to call more than once. A failure to
// store the log file becomes the end's failure when it had none, or is added to its detail.
void ReleaseEverything(ProgramState& state, ProgramEnd& end);

// Writes the report of `end` to standard error (nothing after Quit).
void ReportEnd(const ProgramEnd& end);

}  // namespace varnelodium
