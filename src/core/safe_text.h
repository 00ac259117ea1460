// Text from outside (names of devices, ports and queues, paths from the command line), made safe
// to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace varnelodium {

// `text` with every control character, escape sequence and byte that is not valid UTF-8
// replaced by one '?', and leading and trailing blanks removed. A device may name itself
// anything, and a name that held an escape sequence could otherwise move the cursor, change the
// colours or retitle the window. Characters that reorder text (bidirectional overrides) count as
// control characters. With `utf8` false every byte outside printable ASCII is replaced, for a
// terminal that does not speak UTF-8.
std::string TerminalSafe(std::string_view text, bool utf8 = true);

// TerminalSafe for the program's own terminal: UTF-8 kept where the locale's character set is
// UTF-8. Every message on standard error that may hold such text goes through it.
std::string TerminalSafeHere(std::string_view text);

}  // namespace varnelodium
