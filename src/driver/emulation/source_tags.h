// Which input each byte of a merged stream came from. The bytes are counted from the first one
// the merged stream gave out; the merge records a run for each message as it hands it out, and the
// reader of the stream, which knows where in it a byte stands, asks whose it is.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace varnelodium {

class SourceTags {
 public:
  // Runs kept for a reader that does not ask (the screen): the oldest are forgotten.
  static constexpr std::size_t kMostRuns = std::size_t{1} << 16;

  explicit SourceTags(std::vector<std::string> names) : names_(std::move(names)) {}

  const std::vector<std::string>& Names() const { return names_; }

  // The next `count` bytes come from input `input`.
  void Add(std::size_t input, std::uint64_t count) {
    if (count == 0) return;
    if (!runs_.empty() && runs_.back().Input == input) {
      runs_.back().End += count;
    } else {
      runs_.push_back({end_ + count, input});
      if (runs_.size() > kMostRuns) {
        forgotten_ = runs_.front().End;
        runs_.pop_front();
      }
    }
    end_ += count;
  }

  // The input of the byte at `offset`, offsets asked in increasing order; runs before it are
  // forgotten. Names().size() when the byte is not known (forgotten or not yet given out).
  std::size_t InputAt(std::uint64_t offset) const {
    while (!runs_.empty() && runs_.front().End <= offset) runs_.pop_front();
    if (runs_.empty() || offset >= end_ || offset < forgotten_) return names_.size();
    return runs_.front().Input;
  }

 private:
  struct Run {
    std::uint64_t End;  // one past the run's last byte
    std::size_t Input;
  };
  std::vector<std::string> names_;
  mutable std::deque<Run> runs_;
  std::uint64_t end_ = 0;
  std::uint64_t forgotten_ = 0;  // the bytes before this have no run any more
};

}  // namespace varnelodium
