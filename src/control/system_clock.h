// The production clock: the system's monotonic and calendar clocks, and the program's one
// blocking wait, which first brings the screen and the log file up to date and is ended by a
// terminating signal.
#pragma once

#include "control/clock.h"

namespace varnelodium {

struct ProgramState;

class SystemClock : public Clock {
 public:
  explicit SystemClock(ProgramState& state) : state_(state) {}
  MonoTime Now() override;
  LocalTime LocalNow() override;
  void WaitForInput(std::span<const int> descriptors, MonoTime deadline) override;

 private:
  ProgramState& state_;
};

// Brings the terminal up to date with the console model and writes out pending log lines.
void BringOutputsUpToDate(ProgramState& state);

}  // namespace varnelodium
