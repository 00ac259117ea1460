// The two I/O ports of the interface, as the driver reaches them. One backend at a time stands
// behind this: direct port access to real hardware, or the built-in interface emulation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/types.h"

namespace varnelodium {

// What a wait for the interface can block on: a descriptor that becomes readable when input
// arrives, and/or a time at which the interface's state may change by itself (the next byte of a
// paced replay, or the next poll of hardware that cannot be waited on).
struct WakeHint {
  int Descriptor = -1;
  std::optional<MonoTime> Due;
};

class PortBackend {
 public:
  virtual ~PortBackend() = default;
  virtual std::uint8_t ReadPort(std::uint16_t address) = 0;
  virtual void WritePort(std::uint16_t address, std::uint8_t value) = 0;
  // How to wait until the interface may have something new.
  virtual WakeHint NextWake(MonoTime now) = 0;
  // True once no byte will ever arrive again and none is waiting: a file or pipe input that has
  // reached its end. Real hardware and live inputs never end.
  virtual bool InputExhausted() { return false; }
  // Lets an interface emulated in software do what the real one does on its own while the
  // program does not read it: take in what arrives at MIDI In (and drop it outside UART mode).
  virtual void Service() {}
  // A change of the MIDI input the user should see (unplugged, back again), once; empty when
  // there is none.
  virtual std::string TakeNotice() { return {}; }
  // One line for the user: which interface this is.
  virtual const char* Describe() const = 0;
};

}  // namespace varnelodium
