#include "monitor/event_line.h"

// Placeholder: the event line is being written.
namespace varnelodium {
std::string HexField(Int16) {
  return "  ";
}
std::string FormatEventLine(Int16, std::string_view) {
  return std::string(kEventLineLength, ' ');
}
void PrintEventLine(ProgramState&, Int16, std::string_view) {}
}  // namespace varnelodium
