// Which input each byte of a merged stream came from. The bytes are counted from the first one
// the merged stream gave out; the merge records a run for each message as it hands it out, and the
// reader of the stream, which knows where in it a byte stands, asks whose it is. A status byte
// that the merge put back in front of a message that came by running status on its input is
// that input's, marked as put back: the message still came by running status.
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
    if (!runs_.empty() && runs_.back().Input == input && !runs_.back().PutBack) {
      runs_.back().End += count;
    } else {
      Push({end_ + count, input, false});
    }
    end_ += count;
  }
  // The next byte is the status of input `input`'s next message, put back by the merge.
  void AddPutBack(std::size_t input) {
    Push({end_ + 1, input, true});
    ++end_;
  }

  // The input of the byte at `offset`, offsets asked in increasing order; runs before it are
  // forgotten. Names().size() when the byte is not known (forgotten or not yet given out).
  std::size_t InputAt(std::uint64_t offset) const {
    const Run* run = RunAt(offset);
    return run != nullptr ? run->Input : names_.size();
  }
  // Whether the byte at `offset` is a status byte the merge put back; asked as InputAt is.
  bool PutBackAt(std::uint64_t offset) const {
    const Run* run = RunAt(offset);
    return run != nullptr && run->PutBack;
  }

 private:
  struct Run {
    std::uint64_t End;  // one past the run's last byte
    std::size_t Input;
    bool PutBack;  // a status byte put back, a run of its own
  };

  void Push(const Run& run) {
    runs_.push_back(run);
    if (runs_.size() > kMostRuns) {
      forgotten_ = runs_.front().End;
      runs_.pop_front();
    }
  }
  const Run* RunAt(std::uint64_t offset) const {
    while (!runs_.empty() && runs_.front().End <= offset) runs_.pop_front();
    if (runs_.empty() || offset >= end_ || offset < forgotten_) return nullptr;
    return &runs_.front();
  }

  std::vector<std::string> names_;
  mutable std::deque<Run> runs_;
  std::uint64_t end_ = 0;
  std::uint64_t forgotten_ = 0;  // the bytes before this have no run any more
};

}  // namespace varnelodium
