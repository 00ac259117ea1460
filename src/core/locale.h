// What the program's locale says about text.
#pragma once

namespace varnelodium {

// Whether the program's character locale (set from LC_ALL, LC_CTYPE and LANG at start) uses
// UTF-8.
bool LocaleIsUtf8();

}  // namespace varnelodium
