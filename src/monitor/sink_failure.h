// How a failure of the printer or of the log file is named: the system's error number mapped to
// one of the fixed failure texts, and the detail that tells the user which file or device failed,
// why, and what to do about it.
#pragma once

#include <string>
#include <string_view>

namespace varnelodium {

// A failure of one sink, not yet reported. An empty Text means no failure.
struct SinkFailure {
  std::string_view Text;
  std::string Detail;
  explicit operator bool() const { return !Text.empty(); }
};

// The fixed text for an error number from the log file's open, lock, read, write, sync or close.
std::string_view LogFailureText(int error);
// The fixed text for an error number from the printer's open or write.
std::string_view PrinterFailureText(int error);

// "log file monitor.dat: cannot write: No space left on device; free some space on its disk".
SinkFailure LogFailure(std::string_view path, std::string_view action, int error);
// "record file capture.mid: cannot write it: ...": the log file's texts, for the file of --record.
SinkFailure RecordFailure(std::string_view path, std::string_view action, int error);
SinkFailure PrinterFailure(std::string_view path, std::string_view action, int error);

// The error number standing for "busy beyond the bound" in the printer's table.
inline constexpr int kPrinterBusyError = -1;

}  // namespace varnelodium
