// The keys beyond the menu slots, which the slot tables leave unbound: in the monitor, the view
// of the event lines (Up, Down, PgUp, PgDn, Home, End, Space and the mouse wheel) and the
// annotation column (A); in both modes the help (? and H), a page over the event region that
// lists the mode's keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "control/menu.h"

namespace varnelodium {

class ScreenSink;

// Acts on the key the menu poll read (its KeyString: upper case, or a zero character and a scan
// code) when it is one of the monitor's view keys; true when it was.
bool TakeViewKey(ScreenSink& screen, std::string_view key);

// The help page of a mode: its slots' keys from its table, and in the monitor the view keys.
std::vector<std::string> HelpPage(const MenuTable& table, bool monitor);

// After a pass of the menu poll: the help key shows the page of the mode, and while it shows,
// the next key or a chosen slot takes it away. True when the key was the help key, which then
// does nothing else; any other key or slot goes on to do what it does.
bool TakeHelpKey(ScreenSink& screen, const MenuTable& table, bool monitor, std::string_view key,
                 bool slotChosen);

}  // namespace varnelodium
