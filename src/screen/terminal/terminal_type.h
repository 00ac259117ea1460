// The terminal's type as its terminfo description gives it: whether the screen can work with it,
// and the capabilities the terminal adapter looks at.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace varnelodium {

// The terminal cannot be used for the screen; the message says why and what to do instead.
class TerminalUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name of the terminal type: `type`, or TERM when it is null.
std::string TerminalName(const char* type);

// The advice every refusal ends with.
std::string UseDumpInstead();

// Looks the terminal type up before curses takes the terminal, so that a type the screen cannot
// work with (unknown, or one that cannot place the cursor) is refused with nothing sent to the
// terminal. Throws TerminalUnavailable.
void CheckTerminalType(const char* type, int descriptor);

// A string capability of the current curses terminal, empty when it has none.
std::string_view TerminalCapability(const char* name);

}  // namespace varnelodium
