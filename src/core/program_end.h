// How the program ends: Quit, a failure of the printer or the log file, or a terminating signal.
// Each unwinds to the run's top as a ProgramEnd, where everything open is stored and released
// before the end is reported.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace varnelodium {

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
[[noreturn]] inline void EndWithFailure(std::string_view text, std::string detail) {
  throw ProgramEnd{1, std::string(text), std::move(detail)};
}

}  // namespace varnelodium
