// The two I/O ports of the interface, as the driver reaches them. One backend at a time stands
// behind this: direct port access to real hardware, or the built-in interface emulation.
#pragma once

#include <cstdint>
#include <optional>

#include "core/types.h"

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
  // The received byte waiting at the data port, taken as a status read that shows it and a data
  // read would take it; false when none is known to wait without asking further (the driver then
  // polls the ports). The emulation answers from its queue; real ports always say false.
  virtual bool TakeWaitingByte(std::uint8_t& byte) {
    (void)byte;
    return false;
  }
  // How to wait until the interface may have something new.
  virtual WakeHint NextWake(MonoTime now) = 0;
  // One line for the user: which interface this is.
  virtual const char* Describe() const = 0;
};

}  // namespace varnelodium
