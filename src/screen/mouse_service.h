// The mouse service: one call in the PC mouse-service convention, over a model of the pointer that
// the terminal's mouse reports move.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "screen/text_console.h"

namespace varnelodium {

// Mouse positions are in pixels, 8 to a text cell in both directions.
inline constexpr int kPixelsPerCell = 8;

inline constexpr Int16 MouseFnReset = 0;
inline constexpr Int16 MouseFnShow = 1;
inline constexpr Int16 MouseFnHide = 2;
inline constexpr Int16 MouseFnReleaseInfo = 6;
inline constexpr Int16 MouseFnVerticalRange = 8;
inline constexpr Int16 MouseFnTextPointer = 10;

inline constexpr std::uint16_t PointerScreenMask = 0x77FF;
inline constexpr std::uint16_t PointerCursorMask = 0x7700;

struct PointerRange {
  Int16 Low;
  Int16 High;
};
inline constexpr PointerRange PointerRangeNormal{8, 184};
inline constexpr PointerRange PointerRangeMenuRow{184, 184};

// What the service knows of the pointer. Positions in pixels, 8 per cell.
struct MouseState {
  bool Installed = false;      // the terminal reports the mouse
  bool Visible = false;        // shown (drawn into the cells by the display)
  bool PositionKnown = false;  // the terminal has reported where the pointer is
  Int16 X = 0;
  Int16 Y = 0;
  Int16 RangeLow = 0;  // vertical range
  Int16 RangeHigh = 199;
  std::uint16_t ScreenMask = PointerScreenMask;
  std::uint16_t CursorMask = PointerCursorMask;
  Int16 LeftReleases = 0;  // since the last release query
  Int16 ReleaseX = 0;      // at the most recent of them
  Int16 ReleaseY = 0;
  bool LeftDown = false;
  std::uint32_t ServiceCalls = 0;  // calls the installed service has taken
};

// What the terminal reported, in cells (rows and columns from 1).
enum class MouseEventKind { Move, LeftPress, LeftRelease, LeftClick };
void MouseReport(MouseState& mouse, MouseEventKind kind, int row, int column);

// Where the pointer is drawn and how it looks there: the cell under it taken as
// attribute * 256 + character, ANDed with the screen mask and XORed with the cursor mask.
// Shown is false while the pointer is hidden or its position is not known yet.
struct PointerCell {
  bool Shown = false;
  int Row = 1;  // from 1
  int Column = 1;
  Cell Look;
  friend bool operator==(const PointerCell&, const PointerCell&) = default;
};
Cell PointerLook(Cell under, std::uint16_t screenMask, std::uint16_t cursorMask);
PointerCell PointerAt(const MouseState& mouse, const TextConsole& console);

void MouseCall(MouseState& mouse, Int16& m1, Int16& m2, Int16& m3, Int16& m4);
void MouseInit(MouseState& mouse, Int16& present);
void MouseShow(MouseState& mouse);
void MouseHide(MouseState& mouse);

}  // namespace varnelodium
