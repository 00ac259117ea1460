#include "routines/terminal/terminal_colours.h"

#include <curses.h>

#include <array>

namespace varnelodium {
namespace {

constexpr std::array<int, 8> kCursesColours = {
    COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

constexpr int kDefaultCombination = 0 * 8 + 7;  // light grey on black

}  // namespace

int CursesColour(int pcColour) {
  return kCursesColours[static_cast<std::size_t>(pcColour & 7)];
}

int ColourPairFor(int foreground, int background) {
  const int combination = (background & 7) * 8 + (foreground & 7);
  if (combination == kDefaultCombination) return 0;
  return combination < kDefaultCombination ? combination + 1 : combination;
}

CellLook LookOf(std::uint8_t attribute, bool colours) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  CellLook look;
  if ((foreground & 8) != 0) look.Flags |= A_BOLD;
  if ((attribute & 0x80) != 0) look.Flags |= A_BLINK;
  if (colours) {
    look.Pair = ColourPairFor(foreground, background);
  } else if (background != 0) {
    look.Flags |= A_REVERSE;
  }
  return look;
}

}  // namespace varnelodium
