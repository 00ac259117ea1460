/*
 * Splits a PC attribute byte into its fields and maps them to what the terminal's colour depth can
 * show, keeping no state between calls.
 */
#include "screen/terminal/terminal_colours.h"

#include <array>

namespace varnelodium {
namespace {

// Blue and red swap bits 0 and 2 between the two orders: 3 becomes 6, 6 becomes 3.
constexpr std::array<int, 8> kAnsiColours = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

int AnsiColour(int pcColour) {
  // The mask drops the bright bit, so LookOf may pass 0..15.
  return kAnsiColours[static_cast<std::size_t>(pcColour & 7)];
}

ColourDepth DepthFor(int colours) {
  if (colours < 8) return ColourDepth::None;
  if (colours < kBrightColoursNeeded) return ColourDepth::Eight;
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
  look.Blink = (attribute & 0x80) != 0;
  switch (depth) {
    case ColourDepth::Sixteen:
      // For attribute 0x1E, foreground 14 gives 3 + 8 = 11 and background 1 gives 4.
      look.Foreground = AnsiColour(foreground) + (bright ? 8 : 0);
      look.Background = AnsiColour(background);
      break;
    case ColourDepth::Eight:
      look.Foreground = AnsiColour(foreground);
      look.Background = AnsiColour(background);
      look.Bold = bright;
      break;
    case ColourDepth::None:
      look.Bold = bright;
      look.Reverse = background != 0;
      break;
  }
  return look;
}

}  // namespace varnelodium
