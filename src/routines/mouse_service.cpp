#include "routines/mouse_service.h"

// Placeholder: the mouse service is being written.
namespace varnelodium {
void MouseReport(MouseState&, MouseEventKind, int, int) {}
void MouseCall(ProgramState&, Int16& m1, Int16&, Int16&, Int16&) {
  if (m1 == MouseFnReset) m1 = 0;
}
void MouseInit(ProgramState&, Int16& present) {
  present = 0;
}
void MouseShow(ProgramState&) {}
void MouseHide(ProgramState&) {}
}  // namespace varnelodium
