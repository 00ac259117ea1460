// A port backend that passes everything on to another and records the command bytes written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/interface_driver.h"
#include "driver/port_backend.h"

namespace varnelodium::testing {

class RecordingPorts : public PortBackend {
 public:
  explicit RecordingPorts(PortBackend& inner) : inner_(inner) {}
  std::vector<std::uint8_t> Commands;

  std::uint8_t ReadPort(std::uint16_t address) override { return inner_.ReadPort(address); }
  void WritePort(std::uint16_t address, std::uint8_t value) override {
    if (address == kCommandPort) Commands.push_back(value);
    inner_.WritePort(address, value);
  }
  WakeHint NextWake(MonoTime now) override { return inner_.NextWake(now); }
  const char* Describe() const override { return inner_.Describe(); }

  // The commands written since the last call.
  std::vector<std::uint8_t> Take() {
    std::vector<std::uint8_t> taken;
    taken.swap(Commands);
    return taken;
  }

 private:
  PortBackend& inner_;
};

}  // namespace varnelodium::testing
