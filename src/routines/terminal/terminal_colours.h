// The PC's text colours on a curses terminal: colour numbers, colour pairs and the attributes
// that stand for what an 8-colour terminal cannot show.
#pragma once

#include <cstdint>

namespace varnelodium {

// The curses colour (COLOR_BLACK ... COLOR_WHITE) of a PC colour 0..7. The PC order is black,
// blue, green, cyan, red, magenta, brown, light grey; curses counts black, red, green, yellow,
// blue, magenta, cyan, white.
int CursesColour(int pcColour);

// The colour pair that shows PC foreground `foreground` (0..7) on `background` (0..7). Pair 0,
// the terminal's default pair, is light grey on black; the other 63 combinations are pairs 1..63,
// so 64 pairs, what an xterm or the Linux console offers, are enough.
int ColourPairFor(int foreground, int background);

inline constexpr int kColourPairsNeeded = 64;

// The pair that shows bright foreground `foreground` (8..15, or 0..7 for its bright form) on
// `background` (0..7), on a terminal with 16 colours or more: pairs 64..127.
int BrightPairFor(int foreground, int background);

inline constexpr int kBrightPairsNeeded = 128;
inline constexpr int kBrightColoursNeeded = 16;

// What the terminal can show of the PC's colours: nothing (reverse video and bold only), the
// eight colours with bold for the bright ones, or all sixteen.
enum class ColourDepth : std::uint8_t { None, Eight, Sixteen };

// The depth for a terminal with `colours` colours and `pairs` colour pairs (curses' COLORS and
// COLOR_PAIRS, 0 without colours).
ColourDepth DepthFor(int colours, int pairs);

// The NO_COLOR convention (no-color.org): a non-empty value asks for no colours. `value` is
// the variable's value, or null when it is not set.
bool ColoursRefused(const char* value);

// How an attribute byte shows: a colour pair (0 on a terminal without colours) and curses
// attribute flags (A_BOLD for bright foregrounds below 16 colours, A_BLINK for the blink bit,
// A_REVERSE for a background other than black on a terminal without colours).
struct CellLook {
  int Pair = 0;
  unsigned long Flags = 0;  // curses attr_t bits
};
CellLook LookOf(std::uint8_t attribute, ColourDepth depth);
inline CellLook LookOf(std::uint8_t attribute, bool colours) {
  return LookOf(attribute, colours ? ColourDepth::Eight : ColourDepth::None);
}

}  // namespace varnelodium
