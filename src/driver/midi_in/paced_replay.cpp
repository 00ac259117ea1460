#include "driver/midi_in/paced_replay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace varnelodium {

namespace {

// Far enough ahead to mean "not in this session", near enough that adding it to a time point of
// the monotonic clock cannot overflow.
constexpr Duration kFarFuture = std::chrono::hours(24 * 365 * 10);

}  // namespace

void ReplayClock::SetRunning(bool running, MonoTime now) {
  if (running == running_) return;
  if (running) {
    resumed_ = now;
  } else {
    before_ += now - resumed_;
  }
  running_ = running;
}

Duration ReplayClock::SongTime(MonoTime now) const {
  if (Unpaced()) return Duration::max();
  const Duration wall = before_ + (running_ ? now - resumed_ : Duration(0));
  if (speed_ == 1) return wall;
  const double song = static_cast<double>(wall.count()) * speed_;
  if (song >= static_cast<double>(kFarFuture.count())) return kFarFuture;
  return Duration(static_cast<Duration::rep>(song));
}

MonoTime ReplayClock::WhenSongTimeIs(Duration song) const {
  // Running time needed in all, rounded up so that SongTime() has reached `song` by then.
  double wall = std::ceil(static_cast<double>(song.count()) / speed_);
  if (wall * speed_ < static_cast<double>(song.count())) wall += 1;
  const Duration wait = Duration(static_cast<Duration::rep>(
                            std::min(wall, static_cast<double>(kFarFuture.count())))) -
                        before_;
  return resumed_ + std::max(wait, Duration(0));
}

PacedReplay::PacedReplay(std::unique_ptr<ReplayStream> stream, double speed,
                         std::string description, bool ownTimes)
    : stream_(std::move(stream)),
      clock_(speed),
      description_(std::move(description)),
      own_times_(ownTimes && clock_.Unpaced()) {}

std::size_t PacedReplay::Read(std::span<std::uint8_t> out, MonoTime now) {
  if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
  if (!clock_.Running()) return 0;
  const Duration song = clock_.SongTime(now);
  std::size_t copied = 0;
  try {
    while (copied < out.size()) {
      // The time of the run's bytes, asked before the run is made.
      const std::optional<Duration> due = own_times_ ? stream_->NextDue() : std::nullopt;
      const std::span<const std::uint8_t> run = stream_->DueBy(song);
      if (run.empty()) break;
      const std::size_t count = std::min(run.size(), out.size() - copied);
      if (due) times_.Add(*due, count);
      std::memcpy(out.data() + copied, run.data(), count);
      copied += count;
      stream_->Consume(count);
    }
  } catch (const SourceError&) {
    // The bytes before the fault go out first; the fault comes with the next read.
    if (copied == 0) throw;
    fault_ = std::current_exception();
  }
  return copied;
}

WakeHint PacedReplay::NextWake(MonoTime now) {
  if (fault_) return {.Descriptor = -1, .Due = now};
  const std::optional<Duration> next = stream_->NextDue();
  if (!clock_.Running() || !next) return {};
  if (clock_.Unpaced()) return {.Descriptor = -1, .Due = now};
  return {.Descriptor = -1, .Due = std::max(now, clock_.WhenSongTimeIs(*next))};
}

}  // namespace varnelodium
