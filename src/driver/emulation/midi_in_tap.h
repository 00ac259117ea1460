// What takes a copy of every byte that arrives at the emulation's MIDI In (the record of
// --record): whole reads of the input at once, each with the time it was read.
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
