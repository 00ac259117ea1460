// The event loop's pieces: the program's one blocking wait, which makes the frames (the terminal
// brought up to date at most once every 18 ms) and ends the program when a terminating signal
// arrived or the terminal went away; the idle wait of the two modes; and the frames while work
// keeps coming.
#pragma once

#include <span>

#include "core/input_wait.h"
#include "core/types.h"

namespace varnelodium {

struct ProgramState;

// The terminal is brought up to date at most this often, from the wait as well as while bytes
// keep coming: 55 frames a second. Longer, and a line would stand on the screen too late (at the
// wire rate 99 lines in 100 are to show within 20 ms); shorter, and the terminal would be sent
// more than it can show (every frame then holds a whole new event region).
inline constexpr Duration kFrameInterval = std::chrono::milliseconds(18);

// What one blocking wait looks at and until when, from the program's situation.
struct WaitSituation {
  MonoTime Now{};
  MonoTime LastPresent{};     // when the terminal last took a frame
  MonoTime Deadline{};        // the caller's: a replay's next byte, the interface's next change
  bool Screen = false;        // a terminal shows the console
  bool ScreenBehind = false;  // and something waits to be shown on it
  // The MIDI input is taken as it arrives, not at frame pace: a record times its bytes, and thru
  // passes them on at once.
  bool InputAtOnce = false;
};
struct WaitPlan {
  bool WatchInput = true;  // the MIDI input and the interface, beside the keys and signals
  MonoTime Until{};
};
WaitPlan PlanWait(const WaitSituation& situation);

class EventLoop : public InputWait {
 public:
  explicit EventLoop(ProgramState& state) : state_(state) {}
  void WaitForInput(std::span<const int> descriptors, MonoTime deadline) override;
  // A signal ends the program at once; every 64 bytes the screen gets its frame when one is due
  // and a broken output ends the run.
  void BetweenBytes() override;

 private:
  ProgramState& state_;
  unsigned bytes_ = 0;
};

// Brings the terminal up to date with the console model, writes out pending log lines and
// flushes --dump's standard output, now; and what the record holds when its second is up.
void BringOutputsUpToDate(ProgramState& state);
// A frame when one is due, while bytes keep coming and the program never waits.
void KeepOutputsCurrent(ProgramState& state);

// One idle wait: the terminal and the MIDI input are watched until something arrives or the
// interface may have changed. Only where something reads the interface (the monitor) does the
// wait end when its state may change by itself (a replay's next byte, hardware's next poll).
void IdleWait(ProgramState& state, bool watchInterface);
// Shows a change of the MIDI input (unplugged, back again) through the monitor's sink: on the
// notice line, or on standard error in --dump.
void ShowInputNotice(ProgramState& state);

}  // namespace varnelodium
