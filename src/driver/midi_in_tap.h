// What takes a copy of every byte that arrives at MIDI In (the record of --record): on the
// emulation whole reads of its input at once, on real hardware each byte the driver reads in UART
// mode, each with the time it was read.
#pragma once

#include <cstdint>
#include <span>

#include "core/types.h"

namespace varnelodium {

class MidiInTap {
 public:
  virtual ~MidiInTap() = default;
  // `bytes` arrived at `now`, in this order, after those of the call before.
  virtual void Arrived(std::span<const std::uint8_t> bytes, MonoTime now) = 0;
};

}  // namespace varnelodium
