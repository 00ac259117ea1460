// A clock that only moves when the program waits: every wait advances it by one step (never past
// the deadline), so bounded waits end after a known number of polls and no test sleeps.
#pragma once

#include <vector>

#include "core/clock.h"
#include "core/input_wait.h"

namespace varnelodium::testing {

class FakeClock : public Clock, public InputWait {
 public:
  explicit FakeClock(Duration step = std::chrono::milliseconds(1)) : step_(step) {}
  MonoTime Now() override { return now_; }
  LocalTime LocalNow() override { return local_; }
  void WaitForInput(std::span<const int>, MonoTime deadline) override {
    ++waits_;
    now_ = std::min(deadline, now_ + step_);
  }

  void Advance(Duration by) { now_ += by; }
  void SetLocalTime(const LocalTime& time) { local_ = time; }
  int Waits() const { return waits_; }

 private:
  Duration step_;
  MonoTime now_{std::chrono::hours(1)};
  LocalTime local_{};
  int waits_ = 0;
};

}  // namespace varnelodium::testing
