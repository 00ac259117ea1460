#include "driver/emulation/memory_source.h"

#include <algorithm>
#include <iterator>

namespace varnelodium {

MemorySource::MemorySource(std::vector<std::uint8_t> bytes, MemorySourceOptions options)
    : options_(options), bytes_(std::move(bytes)) {
  arrivals_.push_back({bytes_.size(), MonoTime::min()});
}

void MemorySource::Add(std::span<const std::uint8_t> bytes, MonoTime at) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  arrivals_.push_back({bytes_.size(), std::max(at, arrivals_.back().At)});
}

std::size_t MemorySource::ArrivedBy(MonoTime now) const {
  // Arrival times never decrease: the last arrival at or before `now` ends what has come.
  const auto later = std::upper_bound(arrivals_.begin(), arrivals_.end(), now,
                                      [](MonoTime t, const Arrival& a) { return t < a.At; });
  return later == arrivals_.begin() ? 0 : std::prev(later)->End;
}

std::size_t MemorySource::Read(std::span<std::uint8_t> out, MonoTime now) {
  ++reads_;
  if (!options_.Live && !running_) return 0;
  const std::size_t end = ArrivedBy(now);
  if (end <= next_) return 0;
  const std::size_t count = std::min(out.size(), end - next_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), count, out.begin());
  next_ += count;
  return count;
}

WakeHint MemorySource::NextWake(MonoTime now) {
  if (!options_.Live && !running_) return {};
  if (ArrivedBy(now) > next_) return {-1, now};
  // The first arrival that brings a byte not yet read; it lies after `now`.
  const auto coming = std::upper_bound(arrivals_.begin(), arrivals_.end(), next_,
                                       [](std::size_t n, const Arrival& a) { return n < a.End; });
  if (coming == arrivals_.end()) return {};
  return {-1, coming->At};
}

bool MemorySource::Ended() const {
  return options_.EndWhenDrained && next_ == bytes_.size();
}

void MemorySource::SetRunning(bool running, MonoTime) {
  if (running != running_) ++running_changes_;
  running_ = running;
}

std::string MemorySource::Describe() const {
  return std::string(options_.Live ? "live" : "replayed") + " in-memory input of " +
         std::to_string(bytes_.size()) + " bytes";
}

}  // namespace varnelodium
