#include "monitor/event_history.h"

#include <algorithm>

namespace varnelodium {

void EventHistory::Clear() {
  rows_.clear();
  total_ = 0;
}

std::uint64_t EventHistory::Add(std::span<const char, kEventLineLength> line) {
  Row row;
  row.fill(' ');
  std::copy(line.begin(), line.end(), row.begin() + 1);
  if (rows_.size() < kHistoryLines) {
    if (rows_.capacity() == 0) rows_.reserve(kHistoryLines);  // 800 KB once, never more
    rows_.push_back(row);
  } else {
    rows_[total_ % kHistoryLines] = row;
  }
  return total_++;
}

void EventHistory::Annotate(std::uint64_t number, std::string_view text) {
  if (!Kept(number)) return;
  Row& row = rows_[number % kHistoryLines];
  const auto first = row.begin() + (kAnnotationColumn - 1);
  std::fill(first, row.end(), ' ');
  std::copy_n(text.begin(), std::min(text.size(), kAnnotationCells), first);
}

}  // namespace varnelodium
