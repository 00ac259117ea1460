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

// How an attribute byte shows: a colour pair (0 on a terminal without colours) and curses
// attribute flags (A_BOLD for bright foregrounds, A_BLINK for the blink bit, A_REVERSE for a
// background other than black on a terminal without colours).
struct CellLook {
  int Pair = 0;
  unsigned long Flags = 0;  // curses attr_t bits
};
CellLook LookOf(std::uint8_t attribute, bool colours);

}  // namespace varnelodium
