#include "routines/text_console.h"

// Placeholder: the console operations are being written.
namespace varnelodium {
void MoveCursor(TextConsole&, int, int) {}
void MoveCursor(TextConsole&, int, int, int) {}
void SetColours(TextConsole&, int, int) {}
void WriteText(TextConsole&, std::string_view) {}
void WriteTemplate(TextConsole&, std::string_view, std::string_view) {}
void WriteTemplate(TextConsole&, std::string_view, std::string_view, int, std::string_view) {}
void EndLine(TextConsole&) {}
void ClearScreen(TextConsole&) {}
int CursorRow(const TextConsole& console) {
  return console.Row;
}
int CursorColumn(const TextConsole& console) {
  return console.Column;
}
void ScrollRegion(TextConsole&, int, int, int, int, int, int) {}
}  // namespace varnelodium
