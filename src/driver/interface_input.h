// What the program can learn of the MIDI input behind the interface. Only an interface emulated
// in software has an answer: real hardware's MIDI In is a cable.
#pragma once

#include <cstdint>
#include <string>

#include "driver/emulation/byte_times.h"
#include "driver/emulation/source_tags.h"

namespace varnelodium {

class InterfaceInput {
 public:
  virtual ~InterfaceInput() = default;
  // True once no byte will ever arrive again and none is waiting: a file or pipe input that has
  // reached its end. Live inputs never end.
  virtual bool Exhausted() = 0;
  // Does what the real interface does on its own while the program does not read it: takes in
  // what arrives at MIDI In (and drops it outside UART mode).
  virtual void Service() = 0;
  // A change of the MIDI input the user should see (unplugged, back again), once; empty when
  // there is none.
  virtual std::string TakeNotice() = 0;
  // Where in the input's stream the next byte the host reads stands, counted from its first byte.
  virtual std::uint64_t NextByteOffset() const { return 0; }
  // Which input each byte came from, where several are merged; null otherwise.
  virtual const SourceTags* Sources() const { return nullptr; }
  // The input's own time of each byte, where it has one (a MIDI file read as fast as it can be);
  // null otherwise.
  virtual const ByteTimes* Times() const { return nullptr; }
};

}  // namespace varnelodium
