/*
 * Tries a terminal type out in terminfo and turns a refusal into an exception whose message ends
 * with the shared advice. The check loads the type as the current terminal, a global of the
 * library, and asks it for cursor addressing. It then puts the earlier current terminal back,
 * whether the type passes or not.
 */
#include "screen/terminal/terminal_type.h"

#include <curses.h>
#include <term.h>

#include <cstdint>
#include <cstdlib>

namespace varnelodium {

std::string TerminalName(const char* type) {
  if (type != nullptr) return type;
  const char* variable = std::getenv("TERM");
  return variable != nullptr && *variable != '\0' ? variable : "(not set)";
}

std::string UseDumpInstead() {
  // The leading blank lets callers append this straight after their own full stop.
  return " Run Varnelodium in a terminal such as xterm, or give --dump to write the event lines "
         "to standard output instead of the screen.";
}

std::string_view TerminalCapability(const char* name) {
  const char* value = tigetstr(name);
  // tigetstr returns null for a capability the terminal lacks and -1 for a name that is no string
  // capability; both become empty.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return {};
  return value;
}

void CheckTerminalType(const char* type, int descriptor) {
  // Without a type curses would look for a terminal named nothing and blame its database.
  const char* variable = std::getenv("TERM");
  if (type == nullptr && (variable == nullptr || *variable == '\0')) {
    throw TerminalUnavailable(
        "TERM is not set, so the type of the terminal is not known: set it to the terminal's "
        "type, e.g. TERM=xterm-256color varnelodium." +
        UseDumpInstead());
  }
  const std::string name = TerminalName(type);
  TERMINAL* const current = cur_term;
  int status = 0;
  // Given a status pointer, setupterm returns its error; with null it would print a message and
  // exit the program.
  if (setupterm(type, descriptor, &status) != OK) {
    set_curterm(current);
    if (status < 0) {
      throw TerminalUnavailable("The terminal description database cannot be found (TERM is " +
                                name + ")." + UseDumpInstead());
    }
    throw TerminalUnavailable("The terminal type \"" + name +
                              "\" (TERM) is not known here: set TERM to the type of the "
                              "terminal." +
                              UseDumpInstead());
  }
  const bool addressable = !TerminalCapability("cup").empty();
  // The capability had to be read first, as lookups go to the current terminal; del_curterm then
  // frees the probe, strings included.
  TERMINAL* const probe = set_curterm(current);
  del_curterm(probe);
  if (!addressable) {
    throw TerminalUnavailable("The terminal \"" + name +
                              "\" (TERM) cannot place the cursor, which the screen needs." +
                              UseDumpInstead());
  }
}

}  // namespace varnelodium
