// Code page 437, the PC's character set, as the terminal shows it: every byte as a Unicode
// character, and for terminals without Unicode a plain ASCII or line-drawing (ACS) character.
#pragma once

#include <cstdint>
#include <optional>

namespace varnelodium {

// The Unicode character of a code page 437 byte. 0x00 and 0xFF show as blanks; 0x01..0x1F and
// 0x7F are the PC's glyphs (smileys, card suits, arrows, ...), not control characters.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The stand-in for a byte on a terminal without Unicode: either an ASCII character, or the
// letter of a line-drawing character in the terminal's alternate character set (the letters of
// the ACS table: 'x' is the vertical line, 'q' the horizontal one, 'l' the upper left corner).
struct Cp437Fallback {
  char Character = '?';
  bool AlternateSet = false;  // Character is an ACS letter, drawn in the alternate set
};
Cp437Fallback Cp437ToFallback(std::uint8_t byte);

// The code page 437 byte that shows `character`, if there is one (the blank gives 0x20).
std::optional<std::uint8_t> UnicodeToCp437(char32_t character);

}  // namespace varnelodium
