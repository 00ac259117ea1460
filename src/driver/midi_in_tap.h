// What takes a copy of every byte that arrives at MIDI In (the record of --record): on the
// emulation whole reads of its input at once, on real hardware each byte the driver reads in UART
// mode, each with the time it was read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/types.h"

namespace varnelodium {

class MidiInTap {
 public:
  virtual ~MidiInTap() = default;
  // `bytes` arrived at `now`, in this order, after those of the call before. `at`: where they
  // stand in the input's own time since it was opened, when it has one of its own (a MIDI file
  // read as fast as it can be).
  virtual void Arrived(std::span<const std::uint8_t> bytes, MonoTime now,
                       std::optional<Duration> at) = 0;
};

}  // namespace varnelodium
