#include "monitor/printer.h"

// Placeholder: the printer is being written.
namespace varnelodium {
void PrintLine(ProgramState&, std::string_view) {}
void ClosePrinter(ProgramState&) {}
}  // namespace varnelodium
