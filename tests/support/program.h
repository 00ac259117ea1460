// The program under test, as this build made it, and the layout of what it writes.
#pragma once

#include <cstddef>
#include <string>

namespace varnelodium::testing {

inline const std::string kBinary = VARNELODIUM_BINARY;

// monitor.dat: the header before the first event line, and an event line with its line end.
inline constexpr std::size_t kLogHeader = 51;
inline constexpr std::size_t kLogLine = 43;

// One event line of --dump: the text padded to 41 columns, and the line's end.
inline std::string DumpLine(const std::string& text) {
  std::string line = text;
  line.resize(41, ' ');
  return line + "\n";
}

}  // namespace varnelodium::testing
