#include "monitor/log_file.h"

// Placeholder: the log file is being written.
namespace varnelodium {
void OpenLogFile(ProgramState&) {}
void WriteLogHeader(ProgramState&) {}
void WriteLogLine(ProgramState&, std::string_view) {}
void FlushLogFile(ProgramState&) {}
void CloseLogFile(ProgramState&) {}
}  // namespace varnelodium
