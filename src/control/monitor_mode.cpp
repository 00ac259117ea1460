#include "control/monitor_mode.h"

#include <array>
#include <cstdio>
#include <string>

#include "control/program_state.h"
#include "control/system_clock.h"
#include "routines/screen_layout.h"

namespace varnelodium {

namespace {

// While bytes keep coming the program never waits, so the terminal is brought up to date here
// at least this often.
constexpr Duration kPresentInterval = std::chrono::milliseconds(16);
// The longest an idle wait blocks when nothing else bounds it.
constexpr Duration kLongestIdle = std::chrono::milliseconds(500);

void KeepOutputsCurrent(ProgramState& state) {
  if (state.Io.Screen == nullptr) return;
  if (state.Io.Time->Now() - state.LastPresent >= kPresentInterval) BringOutputsUpToDate(state);
}

void SetPointerRange(ProgramState& state, PointerRange range) {
  Int16 m1 = MouseFnVerticalRange, m2 = 0, m3 = range.Low, m4 = range.High;
  MouseCall(state, m1, m2, m3, m4);
}

}  // namespace

void IdleWait(ProgramState& state, bool watchInterface) {
  Clock& clock = *state.Io.Time;
  const MonoTime now = clock.Now();
  MonoTime deadline = now + kLongestIdle;
  std::array<int, 3> descriptors = {-1, -1, -1};
  if (state.Io.Input != nullptr) descriptors[0] = state.Io.Input->Descriptor();
  if (state.Io.Screen != nullptr) descriptors[1] = state.Io.Screen->Descriptor();
  const WakeHint hint = state.Io.Ports->NextWake(now);
  descriptors[2] = hint.Descriptor;
  if (watchInterface && hint.Due && *hint.Due < deadline) deadline = *hint.Due;
  clock.WaitForInput(descriptors, deadline);
  // Where nothing reads the interface (the main menu), an emulated one still takes in what its
  // MIDI input sends, as the real one does, so that a live input neither overruns nor wakes this
  // wait again at once.
  if (!watchInterface) state.Io.Ports->Service();
  ShowInputNotice(state);
}

void ShowInputNotice(ProgramState& state) {
  const std::string notice = state.Io.Ports->TakeNotice();
  if (notice.empty()) return;
  if (state.Io.Dump != nullptr) {
    std::fprintf(stderr, "varnelodium: %s\n", notice.c_str());
  } else {
    ShowNotice(state, std::string_view(notice).substr(0, kColumns - 2));
  }
}

void ToggleLog(ProgramState& state) {
  if (state.LogOn == 0) {
    state.LogOn = True;
    HighlightSlot(state, 2);
    OpenLogFile(state);
    WriteLogHeader(state);
  } else {
    state.LogOn = False;
    UnhighlightSlot(state, 2);
    CloseLogFile(state);
  }
}

void TogglePrint(ProgramState& state) {
  if (state.PrintOn == 0) {
    state.PrintOn = True;
    HighlightSlot(state, 4);
  } else {
    state.PrintOn = False;
    UnhighlightSlot(state, 4);
  }
}

void LeaveMonitor(ProgramState& state) {
  ScrollRegion(state.Console, EventRegionTop, 1, EventRegionBottom, kColumns, 0, 6);
  if (state.MousePresent != 0) SetPointerRange(state, PointerRangeNormal);
  ClearNotice(state);
  state.PrintOn = False;
  state.LogOn = False;
  CloseLogFile(state);
}

void MonitorLoop(ProgramState& state) {
  LoadMenu(state, MonitorSlots);
  if (state.MousePresent != 0) SetPointerRange(state, PointerRangeMenuRow);
  SendCommand(state, CmdUartMode, state.AckResult);
  // Drops releases made before the monitor began; a no-op without a mouse service.
  Int16 m1 = MouseFnReleaseInfo, m2 = 0, m3 = 0, m4 = 0;
  MouseCall(state, m1, m2, m3, m4);

  for (;;) {
    state.SlotChoice = PollMenuChoice(state, MonitorSlots);
    if (state.SlotChoice > 0) {
      switch (state.SlotChoice) {
        case 2:
          ToggleLog(state);
          break;
        case 4:
          TogglePrint(state);
          break;
        case 10:
          LeaveMonitor(state);
          return;
        default:
          break;  // a blank slot
      }
      state.SlotChoice = 0;
    } else if (DataWaiting(state)) {
      DecodeMessage(state);
      KeepOutputsCurrent(state);
    } else {
      IdleWait(state, true);
    }
  }
}

}  // namespace varnelodium
