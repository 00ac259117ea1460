// A list of whole MIDI messages in wire order, each with the song time it is due at: what the
// MIDI file reader makes of a whole file, and what the demo's tune is built as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/types.h"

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

}  // namespace varnelodium
