// The replay stream that plays a list of timed messages (midi/timed_messages.h) once or in a loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/types.h"
#include "driver/midi_in/paced_replay.h"
#include "midi/timed_messages.h"

namespace varnelodium {

// Plays the messages in order; with a loop length, starts over after it, for ever. Their times
// must not decrease.
class MessageStream : public ReplayStream {
 public:
  explicit MessageStream(TimedMessages messages, std::optional<Duration> loop_length = {});

  std::span<const std::uint8_t> DueBy(Duration by) override;
  void Consume(std::size_t count) override;
  std::optional<Duration> NextDue() const override;

 private:
  TimedMessages messages_;
  std::optional<Duration> loop_length_;
  std::size_t next_ = 0;      // index of the message the next unread byte belongs to
  std::size_t position_ = 0;  // offset of the next unread byte in messages_.Bytes
  Duration base_{0};          // song time at which the current pass through the list began
  std::size_t due_end_ = 0;   // the messages from next_ up to here are known to be due
  Duration last_by_{0};
};

}  // namespace varnelodium
