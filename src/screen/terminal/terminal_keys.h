// The terminal's keys as the PC keyboard gives them: characters, F1..F10, and the scan codes of
// the keys without a character of their own.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "screen/input_device.h"

namespace varnelodium {

// The scan code given to a key the table does not know.
inline constexpr std::uint8_t kUnknownKeyCode = 0xFF;

// A key that curses reports by its key code (KEY_F(1), KEY_UP, ...).
RawKey KeyFromCurses(int keyCode);

// A key that the terminal sent as a character (Unicode). Control characters stay as they are
// (Enter 13, ESC 27, Tab 9); DEL, what most terminals send for Backspace, becomes 8 as on the PC;
// other characters become their code page 437 byte, or '?' when the code page has none.
RawKey KeyFromCharacter(std::uint32_t character);

// The key of an escape sequence that terminals send, whatever TERM says, given without its ESC:
// F1 to F10 as xterm (OP..OS, [15~..[21~), VT220 and PuTTY (and rxvt, [11~..[21~), the Linux
// console ([[A..[[E) and SCO ([M..[V) send them, F11 and F12, the cursor and editing keys.
// Empty for any other sequence.
std::optional<RawKey> KeyOfSequence(std::string_view sequence);

// The escape sequences curses did not take as keys of the terminal's terminfo entry: it then
// delivers their characters one by one. They are gathered here and taken whole: a known one
// gives its key, any other (Alt with a key, a terminal's report, a key with modifiers) gives
// nothing, so that none of its characters is read as a letter.
class EscapeSequences {
 public:
  // Takes a character curses delivered. True when it belongs to a sequence (ESC begins one); the
  // key of a sequence it completes goes into `keys`. False for a character of its own.
  bool Take(std::uint32_t character, std::deque<RawKey>& keys);
  // A key that curses decoded itself, right after an ESC (Alt with that key): the open sequence
  // ends, and the key with it. True when it was dropped so.
  bool TakeCursesKey();
  // No further character came: a lone ESC is the Escape key; the beginning of a longer sequence
  // is dropped.
  void End(std::deque<RawKey>& keys);
  bool Open() const { return !text_.empty(); }
  // The sequence is an ESC alone so far.
  bool Lone() const { return text_.size() == 1; }

 private:
  void Finish(std::deque<RawKey>& keys);
  std::string text_;  // the sequence so far, ESC first
};

}  // namespace varnelodium
