// The monitor's keys beyond its menu slots, which the slot tables leave unbound: the view of the
// event lines (PgUp, PgDn, Home, End, Space and the mouse wheel) and the annotation column (A).
#pragma once

#include <string_view>

namespace varnelodium {

class ScreenSink;

// Acts on the key the menu poll read (its KeyString: upper case, or a zero character and a scan
// code) when it is one of these; true when it was.
bool TakeViewKey(ScreenSink& screen, std::string_view key);

}  // namespace varnelodium
