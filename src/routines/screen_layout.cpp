#include "routines/screen_layout.h"

// Placeholder: the drawing operations are being written.
namespace varnelodium {
void DrawTitleBar(ProgramState&, std::string_view) {}
void DrawMenuBar(ProgramState&) {}
void HighlightSlot(ProgramState&, int) {}
void UnhighlightSlot(ProgramState&, int) {}
void ShowNotice(ProgramState&, std::string_view) {}
void ClearNotice(ProgramState&) {}
}  // namespace varnelodium
