// The terminal's keys as the PC keyboard gives them: characters, F1..F10, and the scan codes of
// the keys without a character of their own.
#pragma once

#include <cstdint>

#include "routines/input_device.h"

namespace varnelodium {

// The scan code given to a key the table does not know.
inline constexpr std::uint8_t kUnknownKeyCode = 0xFF;

// A key that curses reports by its key code (KEY_F(1), KEY_UP, ...).
RawKey KeyFromCurses(int keyCode);

// A key that the terminal sent as a character (Unicode). Control characters stay as they are
// (Enter 13, ESC 27, Tab 9); DEL, what most terminals send for Backspace, becomes 8 as on the PC;
// other characters become their code page 437 byte, or '?' when the code page has none.
RawKey KeyFromCharacter(std::uint32_t character);

}  // namespace varnelodium
