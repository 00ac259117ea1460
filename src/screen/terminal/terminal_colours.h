// The PC's text colours on a terminal: the terminal's colour numbers, and the attributes that
// stand for what a terminal with fewer colours cannot show.
#pragma once

#include <cstdint>

namespace varnelodium {

// The terminal's colour number (ANSI order: black, red, green, yellow, blue, magenta, cyan,
// white) of a PC colour 0..7, whose order is black, blue, green, cyan, red, magenta, brown,
// light grey.
int AnsiColour(int pcColour);

inline constexpr int kBrightColoursNeeded = 16;

// What the terminal can show of the PC's colours: nothing (reverse video and bold only), the
// eight colours with bold for the bright ones, or all sixteen.
enum class ColourDepth : std::uint8_t { None, Eight, Sixteen };

// The depth for a terminal with `colours` colours (its terminfo "colors", below 0 without).
ColourDepth DepthFor(int colours);

// The NO_COLOR convention (no-color.org): a non-empty value asks for no colours. `value` is
// the variable's value, or null when it is not set.
bool ColoursRefused(const char* value);

// How an attribute byte shows: the terminal's foreground and background colour numbers (-1
// where none is sent, without colours), bold for bright foregrounds below 16 colours, blink for
// the blink bit, and reverse video for a background other than black without colours.
struct CellLook {
  int Foreground = -1;
  int Background = -1;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
  friend bool operator==(const CellLook&, const CellLook&) = default;
};
CellLook LookOf(std::uint8_t attribute, ColourDepth depth);

}  // namespace varnelodium
