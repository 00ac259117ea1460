// One port of --thru: the bytes sent go on at once, and what the port has no room for is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/types.h"

namespace varnelodium {

class ThruOutput {
 public:
  virtual ~ThruOutput() = default;
  // Sends the bytes without waiting: what the port has no room for is dropped and counted.
  virtual void Send(std::span<const std::uint8_t> bytes) = 0;
  virtual std::string Describe() const = 0;
  // Looks again for a port that went away, when it is time; `now` is also the time of what is
  // sent until the next call.
  virtual void Service(MonoTime now) { (void)now; }
  // When Service wants to run again; none while the port is there.
  virtual std::optional<MonoTime> Due() const { return std::nullopt; }
  // A descriptor that signals when the port needs Wake (its card gone, announcements); -1: none.
  virtual int WatchDescriptor() const { return -1; }
  // Whether it signals by being readable; otherwise only its errors count.
  virtual bool WatchReadable() const { return false; }
  // The watched descriptor has signalled.
  virtual void Wake(MonoTime now) { Service(now); }
  // A change the user should see (unplugged, back again), once; empty when there is none.
  virtual std::string TakeNotice() { return {}; }
  std::uint64_t Dropped() const { return dropped_; }

 protected:
  std::uint64_t dropped_ = 0;
};

}  // namespace varnelodium
