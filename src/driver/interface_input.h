// What the program can learn of the MIDI input behind the interface. Only an interface emulated
// in software has an answer: real hardware's MIDI In is a cable.
#pragma once

#include <string>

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
};

}  // namespace varnelodium
