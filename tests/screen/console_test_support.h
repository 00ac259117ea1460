// Small helpers for looking at the console model in tests.
#pragma once

#include <cstdint>

#include "screen/text_console.h"
#include "support/console_text.h"

namespace varnelodium::testing {

inline std::uint8_t AttrAt(const TextConsole& console, int row, int column) {
  return console.Cells[row - 1][column - 1].Attr;
}

// True when columns first..last of the row all carry the attribute.
inline bool RowAttrsAre(const TextConsole& console, int row, int first, int last,
                        std::uint8_t attr) {
  for (int column = first; column <= last; ++column) {
    if (AttrAt(console, row, column) != attr) return false;
  }
  return true;
}

// Fills every row with its own letter ('A' on row 1, 'B' on row 2, ...) in attribute 0x1E, so that
// any move of a row shows.
inline void FillWithRowLetters(TextConsole& console) {
  for (int row = 1; row <= kRows; ++row) {
    for (Cell& cell : console.Cells[row - 1])
      cell = Cell{static_cast<std::uint8_t>('A' + row - 1), 0x1E};
  }
}

}  // namespace varnelodium::testing
