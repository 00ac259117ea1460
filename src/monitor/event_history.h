// The event lines of the monitor as the screen showed them, the newest 10,000 kept in a ring of
// bounded memory, for looking back at what has scrolled off the event region.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "monitor/event_line.h"
#include "screen/text_console.h"

namespace varnelodium {

inline constexpr std::size_t kHistoryLines = 10000;
// The columns beside an event line that its annotation takes: 44..80.
inline constexpr int kAnnotationColumn = 44;
inline constexpr std::size_t kAnnotationCells = kColumns - kAnnotationColumn + 1;

class EventHistory {
 public:
  // A line's row as the event region shows it, columns 1..80: a blank, the 41 characters of the
  // event line from column 2, a blank, the annotation from column 44.
  using Row = std::array<char, kColumns>;

  // Forgets every line; numbering starts again at 0.
  void Clear();
  // Keeps a line and returns its number: 0 for the first line after Clear, then counting up.
  std::uint64_t Add(std::span<const char, kEventLineLength> line);
  // Sets the annotation of line `number`, cut to its 37 cells; nothing when it is not kept.
  void Annotate(std::uint64_t number, std::string_view text);

  // How many lines were added since Clear.
  std::uint64_t Total() const { return total_; }
  // The number of the oldest line kept (Total() when none is).
  std::uint64_t Oldest() const { return total_ - rows_.size(); }
  bool Kept(std::uint64_t number) const { return number >= Oldest() && number < total_; }
  // Line `number`, which must be kept.
  const Row& At(std::uint64_t number) const { return rows_[number % kHistoryLines]; }

 private:
  std::vector<Row> rows_;  // grows to kHistoryLines; then each new line takes the oldest's place
  std::uint64_t total_ = 0;
};

}  // namespace varnelodium
