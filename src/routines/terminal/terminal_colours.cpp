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

int BrightPairFor(int foreground, int background) {
  return kColourPairsNeeded + (background & 7) * 8 + (foreground & 7);
}

ColourDepth DepthFor(int colours, int pairs) {
  if (colours < 8 || pairs < kColourPairsNeeded) return ColourDepth::None;
  if (colours < kBrightColoursNeeded || pairs < kBrightPairsNeeded) return ColourDepth::Eight;
  return ColourDepth::Sixteen;
}

bool ColoursRefused(const char* value) {
  return value != nullptr && value[0] != '\0';
}

CellLook LookOf(std::uint8_t attribute, ColourDepth depth) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool bright = (foreground & 8) != 0;
  CellLook look;
  if ((attribute & 0x80) != 0) look.Flags |= A_BLINK;
  switch (depth) {
    case ColourDepth::Sixteen:
      look.Pair =
          bright ? BrightPairFor(foreground, background) : ColourPairFor(foreground, background);
      break;
    case ColourDepth::Eight:
      look.Pair = ColourPairFor(foreground, background);
      if (bright) look.Flags |= A_BOLD;
      break;
    case ColourDepth::None:
      if (bright) look.Flags |= A_BOLD;
      if (background != 0) look.Flags |= A_REVERSE;
      break;
  }
  return look;
}

}  // namespace varnelodium
