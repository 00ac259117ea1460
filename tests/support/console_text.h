// The 80x25 console model as text, for the tests that look at what a screen says.
#pragma once

#include <string>

#include "screen/text_console.h"

namespace varnelodium::testing {

// The characters of one row (from 1), a byte a cell as the console holds them (the PC's
// character set).
inline std::string RowText(const TextConsole& console, int row) {
  std::string text;
  for (const Cell& cell : console.Cells[static_cast<std::size_t>(row - 1)]) {
    text.push_back(static_cast<char>(cell.Char));
  }
  return text;
}

}  // namespace varnelodium::testing
