#include "driver/midi_in/message_stream.h"

#include <algorithm>

namespace varnelodium {

namespace {

// How many messages one run may span, so that an unpaced replay of a long list takes bounded work
// per call.
constexpr std::size_t kMessagesPerRun = 4096;

}  // namespace

MessageStream::MessageStream(TimedMessages messages, std::optional<Duration> loop_length)
    : messages_(std::move(messages)), loop_length_(loop_length) {
  // A loop needs something to play and time to play it in.
  if (messages_.Messages.empty() || (loop_length_ && *loop_length_ <= Duration(0))) {
    loop_length_.reset();
  }
}

std::span<const std::uint8_t> MessageStream::DueBy(Duration by) {
  const auto& list = messages_.Messages;
  if (next_ == list.size()) {
    if (!loop_length_) return {};
    next_ = 0;
    position_ = 0;
    due_end_ = 0;
    base_ += *loop_length_;
  }
  // Messages found due stay due, since song time only moves on; each message is looked at about
  // once however small the reads are.
  if (by < last_by_ || due_end_ < next_) due_end_ = next_;
  last_by_ = by;
  const std::size_t limit = std::min(list.size(), next_ + kMessagesPerRun);
  while (due_end_ < limit && base_ + list[due_end_].Time <= by) ++due_end_;
  if (due_end_ == next_) return {};
  return std::span<const std::uint8_t>(messages_.Bytes)
      .subspan(position_, list[due_end_ - 1].End - position_);
}

void MessageStream::Consume(std::size_t count) {
  const auto& list = messages_.Messages;
  position_ = std::min(position_ + count, messages_.Bytes.size());
  while (next_ < list.size() && list[next_].End <= position_) ++next_;
}

std::optional<Duration> MessageStream::NextDue() const {
  const auto& list = messages_.Messages;
  if (next_ < list.size()) return base_ + list[next_].Time;
  if (loop_length_) return base_ + *loop_length_ + list.front().Time;
  return std::nullopt;
}

}  // namespace varnelodium
