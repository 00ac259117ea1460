#include "screen/mouse_service.h"

#include <algorithm>
#include <limits>

// The mouse service over the terminal's mouse reports. The terminal adapter feeds MouseReport with
// what the terminal sends and sets Installed when it delivers mouse reports; MouseCall answers the
// program's calls from that state, and the display draws the pointer where PointerAt says.
//
// Choices where the PC convention leaves room:
// - The reset answers m2 = 2 (two buttons); it hides the pointer, sets the ranges to the whole
//   screen, restores the default pointer masks and forgets the releases counted so far. The
//   pointer stays where the terminal last reported it.
// - The release query for a button other than the left one answers no releases and the pointer's
//   current position; only the left button's releases are counted.
// - A release reported outside the vertical range is not counted: the terminal's position is
//   absolute, so it was made over a row the pointer cannot reach (the title, the notice line,
//   or the event lines while the pointer is kept on the menu row).
// - A vertical range given upside down is taken the right way round; both ends are kept on the
//   screen.
// - Function 10 with m2 other than 0 (a hardware cursor) is ignored, as are function 66 and every
//   function not listed here: m1..m4 stay as they are.
namespace varnelodium {
namespace {

constexpr Int16 kScreenRight = kColumns * kPixelsPerCell - 1;  // 639
constexpr Int16 kScreenBottom = kRows * kPixelsPerCell - 1;    // 199
constexpr Int16 kButtons = 2;
constexpr Int16 kLeftButton = 0;
constexpr Int16 kSoftwareTextPointer = 0;
constexpr Int16 kPresenceQuery = 66;

Int16 Clamp16(int value, int low, int high) {
  return static_cast<Int16>(std::clamp(value, low, high));
}

void ConfineToRange(MouseState& mouse) {
  mouse.Y = Clamp16(mouse.Y, mouse.RangeLow, mouse.RangeHigh);
}

void Reset(MouseState& mouse, Int16& m1, Int16& m2) {
  mouse.Visible = false;
  mouse.RangeLow = 0;
  mouse.RangeHigh = kScreenBottom;
  mouse.ScreenMask = PointerScreenMask;
  mouse.CursorMask = PointerCursorMask;
  mouse.LeftReleases = 0;
  m1 = True;
  m2 = kButtons;
}

void ReleaseInfo(MouseState& mouse, Int16& m1, Int16& m2, Int16& m3, Int16& m4) {
  const Int16 button = m2;
  m1 = mouse.LeftDown ? 1 : 0;
  if (button != kLeftButton) {
    m2 = 0;
    m3 = mouse.X;
    m4 = mouse.Y;
    return;
  }
  m2 = mouse.LeftReleases;
  m3 = mouse.ReleaseX;
  m4 = mouse.ReleaseY;
  mouse.LeftReleases = 0;
}

void VerticalRange(MouseState& mouse, Int16 low, Int16 high) {
  if (low > high) std::swap(low, high);
  mouse.RangeLow = Clamp16(low, 0, kScreenBottom);
  mouse.RangeHigh = Clamp16(high, 0, kScreenBottom);
  ConfineToRange(mouse);
}

void TextPointer(MouseState& mouse, Int16 kind, Int16 screenMask, Int16 cursorMask) {
  if (kind != kSoftwareTextPointer) return;
  mouse.ScreenMask = static_cast<std::uint16_t>(screenMask);
  mouse.CursorMask = static_cast<std::uint16_t>(cursorMask);
}

}  // namespace

void MouseReport(MouseState& mouse, MouseEventKind kind, int row, int column) {
  mouse.X = Clamp16(kPixelsPerCell * (column - 1), 0, kScreenRight);
  mouse.Y = Clamp16(kPixelsPerCell * (row - 1), 0, kScreenBottom);
  // A terminal reports where the button really was: outside the pointer's range it lies on
  // a row the pointer cannot reach, so it is no choice there, although the pointer is drawn
  // confined to the range's edge.
  const bool inRange = mouse.Y >= mouse.RangeLow && mouse.Y <= mouse.RangeHigh;
  ConfineToRange(mouse);
  mouse.PositionKnown = true;
  switch (kind) {
    case MouseEventKind::Move:
      return;
    case MouseEventKind::LeftPress:
      mouse.LeftDown = true;
      return;
    case MouseEventKind::LeftRelease:
    case MouseEventKind::LeftClick:
      // A release counts whether or not its press was seen: some terminals report only releases.
      mouse.LeftDown = false;
      if (!inRange) return;
      if (mouse.LeftReleases < std::numeric_limits<Int16>::max()) ++mouse.LeftReleases;
      mouse.ReleaseX = mouse.X;
      mouse.ReleaseY = mouse.Y;
      return;
  }
}

void MouseCall(MouseState& mouse, Int16& m1, Int16& m2, Int16& m3, Int16& m4) {
  if (!mouse.Installed) {
    // Without a service only the reset and the presence query answer, with 0.
    if (m1 == MouseFnReset || m1 == kPresenceQuery) m1 = 0;
    return;
  }
  ++mouse.ServiceCalls;
  switch (m1) {
    case MouseFnReset:
      Reset(mouse, m1, m2);
      return;
    case MouseFnShow:
      mouse.Visible = true;
      return;
    case MouseFnHide:
      mouse.Visible = false;
      return;
    case MouseFnReleaseInfo:
      ReleaseInfo(mouse, m1, m2, m3, m4);
      return;
    case MouseFnVerticalRange:
      VerticalRange(mouse, m3, m4);
      return;
    case MouseFnTextPointer:
      TextPointer(mouse, m2, m3, m4);
      return;
    default:
      return;
  }
}

namespace {

// A call with its own four values; answers the first result.
Int16 CallService(MouseState& mouse, Int16 function, Int16 b, Int16 c, Int16 d) {
  Int16 m1 = function, m2 = b, m3 = c, m4 = d;
  MouseCall(mouse, m1, m2, m3, m4);
  return m1;
}

}  // namespace

void MouseInit(MouseState& mouse, Int16& present) {
  present = CallService(mouse, MouseFnReset, 0, 0, 0);
  if (present == 0) return;
  CallService(mouse, MouseFnTextPointer, kSoftwareTextPointer,
              static_cast<Int16>(PointerScreenMask), static_cast<Int16>(PointerCursorMask));
  CallService(mouse, MouseFnVerticalRange, 0, PointerRangeNormal.Low, PointerRangeNormal.High);
}

void MouseShow(MouseState& mouse) {
  CallService(mouse, MouseFnShow, 0, 0, 0);
}

void MouseHide(MouseState& mouse) {
  CallService(mouse, MouseFnHide, 0, 0, 0);
}

Cell PointerLook(Cell under, std::uint16_t screenMask, std::uint16_t cursorMask) {
  const auto word = static_cast<std::uint16_t>(under.Attr << 8 | under.Char);
  const auto shown = static_cast<std::uint16_t>((word & screenMask) ^ cursorMask);
  return Cell{static_cast<std::uint8_t>(shown & 0xFF), static_cast<std::uint8_t>(shown >> 8)};
}

PointerCell PointerAt(const MouseState& mouse, const TextConsole& console) {
  PointerCell pointer;
  pointer.Shown = mouse.Installed && mouse.Visible && mouse.PositionKnown;
  pointer.Row = std::clamp(mouse.Y / kPixelsPerCell + 1, 1, kRows);
  pointer.Column = std::clamp(mouse.X / kPixelsPerCell + 1, 1, kColumns);
  const Cell under = console.Cells[pointer.Row - 1][pointer.Column - 1];
  pointer.Look = PointerLook(under, mouse.ScreenMask, mouse.CursorMask);
  return pointer;
}

}  // namespace varnelodium
