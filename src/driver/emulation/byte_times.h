// The input's own time of each byte, for a replay read as fast as it can be (a MIDI file through
// --dump without --speed), where the clock says nothing of when a message is due: each message
// keeps the time the file gives it. Bytes are counted from the first one the input gave out; the
// replay adds a run for each time as it hands its bytes out, and the readers of the stream (the
// record, --format), which know where in it a byte stands, ask for its time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>

#include "core/types.h"

namespace varnelodium {

class ByteTimes {
 public:
  // Runs kept for a reader that does not ask (the event lines): the oldest are forgotten. The
  // readers ask for bytes at most a read of the interface (4096 bytes, a run each at most)
  // behind the newest.
  static constexpr std::size_t kMostRuns = std::size_t{1} << 14;

  // The next `count` bytes are due at `time`.
  void Add(Duration time, std::uint64_t count) {
    if (count == 0) return;
    if (!runs_.empty() && runs_.back().Time == time) {
      runs_.back().End += count;
    } else {
      runs_.push_back({end_ + count, time});
      if (runs_.size() > kMostRuns) {
        forgotten_ = runs_.front().End;
        runs_.pop_front();
        if (last_ > 0) --last_;
      }
    }
    end_ += count;
  }

  struct Run {
    Duration Time;
    std::uint64_t Count;  // bytes from the one asked for on that share its time
  };
  // The time of the byte at `offset`; nothing when it is not known (forgotten, or not given out).
  // Readers ask in increasing order, each through the bytes of a read: the search goes on from
  // the run of the last answer when the byte lies a little ahead of it.
  std::optional<Run> At(std::uint64_t offset) const {
    if (offset < forgotten_ || offset >= end_) return std::nullopt;
    std::size_t at = std::min(last_, runs_.size() - 1);
    const std::uint64_t begin = at == 0 ? forgotten_ : runs_[at - 1].End;
    for (int step = 0; offset >= begin && runs_[at].End <= offset; ++step) {
      if (step == kNearRuns) {
        at = FirstEndingAfter(offset);
        break;
      }
      ++at;
    }
    if (offset < begin) at = FirstEndingAfter(offset);
    last_ = at;
    return Run{runs_[at].Time, runs_[at].End - offset};
  }

 private:
  struct Stored {
    std::uint64_t End;  // one past the run's last byte
    Duration Time;
  };
  static constexpr int kNearRuns = 16;

  std::size_t FirstEndingAfter(std::uint64_t offset) const {
    return static_cast<std::size_t>(
        std::upper_bound(runs_.begin(), runs_.end(), offset,
                         [](std::uint64_t at, const Stored& r) { return at < r.End; }) -
        runs_.begin());
  }

  std::deque<Stored> runs_;
  std::uint64_t end_ = 0;
  std::uint64_t forgotten_ = 0;   // the bytes before this have no run any more
  mutable std::size_t last_ = 0;  // the run of the last answer
};

}  // namespace varnelodium
