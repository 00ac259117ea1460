// A list of whole MIDI messages in wire order, each with the song time it is due at, and the
// replay stream that plays such a list once or in a loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/types.h"
#include "driver/midi_in/paced_replay.h"

namespace varnelodium {

struct TimedMessages {
  struct Message {
    Duration Time;
    std::size_t End;  // one past the message's last byte in Bytes; it begins where the last ended
  };
  std::vector<Message> Messages;
  std::vector<std::uint8_t> Bytes;

  // Adds a message; an empty one is left out.
  void Add(Duration time, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    Messages.push_back({time, Bytes.size()});
  }
  std::span<const std::uint8_t> BytesOf(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : Messages[index - 1].End;
    return std::span<const std::uint8_t>(Bytes).subspan(begin, Messages[index].End - begin);
  }
};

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
