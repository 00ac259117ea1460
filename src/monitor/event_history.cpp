#include "monitor/event_history.h"

#include <algorithm>
#include <cstring>

namespace varnelodium {

void EventHistory::Clear() {
  rows_.clear();
  total_ = 0;
}

std::uint64_t EventHistory::Add(std::span<const char, kEventLineLength> line) {
  if (rows_.size() < kHistoryLines) {
    if (rows_.capacity() == 0) rows_.reserve(kHistoryLines);  // 800 KB once, never more
    rows_.emplace_back();
  }
  // Made in its place in the ring: a row put together beside it and copied over would be read
  // back before its pieces are stored.
  Row& row = rows_[total_ % kHistoryLines];
  row.fill(' ');
  std::memcpy(row.data() + 1, line.data(), kEventLineLength);  // a fixed size: no call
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
