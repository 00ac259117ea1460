// A scripted interface for the driver's tests: busy for a number of status polls, a queue of
// bytes to deliver, and every port access counted and recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "driver/interface_input.h"
#include "driver/port_backend.h"

namespace varnelodium::testing {

class ScriptedDevice : public PortBackend, public InterfaceInput {
 public:
  // Bytes the interface holds for the host, in order.
  std::deque<std::uint8_t> ToHost;
  // Status polls that still report busy (bit 6 set) before the interface accepts a write.
  int BusyPolls = 0;
  // Status polls that still report no data even though bytes are queued.
  int DataDelayPolls = 0;
  // Replies queued when a command is written: command byte -> bytes.
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> Replies;
  // When set, reading an empty data port or the status port gives 0xFF: nothing behind the port.
  bool Absent = false;
  // True once no byte will come any more.
  bool Ended = false;

  // What happened.
  std::vector<std::uint8_t> Written;  // command bytes, in order
  int StatusReads = 0;
  int DataReads = 0;

  std::uint8_t ReadPort(std::uint16_t address) override {
    if (address == 0x331) {
      ++StatusReads;
      if (Absent) return 0xFF;
      std::uint8_t status = 0x3F;
      if (BusyPolls > 0) {
        --BusyPolls;
        status |= 0x40;
      }
      if (ToHost.empty() || DataDelayPolls > 0) {
        if (DataDelayPolls > 0) --DataDelayPolls;
        status |= 0x80;
      }
      return status;
    }
    ++DataReads;
    if (ToHost.empty()) return 0xFF;
    const std::uint8_t byte = ToHost.front();
    ToHost.pop_front();
    return byte;
  }

  void WritePort(std::uint16_t, std::uint8_t value) override {
    Written.push_back(value);
    for (const auto& [command, bytes] : Replies) {
      if (command == value) ToHost.insert(ToHost.end(), bytes.begin(), bytes.end());
    }
  }

  WakeHint NextWake(MonoTime) override { return {}; }
  bool Exhausted() override { return Ended && ToHost.empty(); }
  void Service() override {}
  std::string TakeNotice() override { return {}; }
  const char* Describe() const override { return "scripted test device"; }
};

}  // namespace varnelodium::testing
