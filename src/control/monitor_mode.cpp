#include "control/monitor_mode.h"

#include "control/event_loop.h"
#include "control/program_state.h"
#include "control/view_keys.h"
#include "midi/filter.h"
#include "monitor/screen_sink.h"
#include "screen/screen_layout.h"

namespace varnelodium {

namespace {

void SetPointerRange(ProgramState& state, PointerRange range) {
  Int16 m1 = MouseFnVerticalRange, m2 = 0, m3 = range.Low, m4 = range.High;
  MouseCall(state.Screen.Mouse, m1, m2, m3, m4);
}

}  // namespace

void ToggleLog(ProgramState& state) {
  MonitorState& monitor = state.Monitor;
  const int slot = SlotOf(MonitorSlots, Command::File);
  if (monitor.LogOn == 0) {
    monitor.LogOn = True;
    HighlightSlot(state.Screen, slot);
    OpenLogFile(monitor.Log);
    WriteLogHeader(monitor.Log, state.Io.Time->LocalNow());
  } else {
    monitor.LogOn = False;
    UnhighlightSlot(state.Screen, slot);
    CloseLogFile(monitor.Log);
  }
}

void TogglePrint(ProgramState& state) {
  MonitorState& monitor = state.Monitor;
  const int slot = SlotOf(MonitorSlots, Command::Print);
  if (monitor.PrintOn == 0) {
    monitor.PrintOn = True;
    HighlightSlot(state.Screen, slot);
  } else {
    monitor.PrintOn = False;
    UnhighlightSlot(state.Screen, slot);
    FlushPrinter(monitor.Print, monitor.Log);
  }
}

void LeaveMonitor(ProgramState& state) {
  if (ScreenSink* screen = state.Monitor.Out->Screen()) screen->Close();
  ScrollRegion(state.Screen.Console, EventRegionTop, 1, EventRegionBottom, kColumns, 0,
               ScrollUpService);
  if (state.Screen.MousePresent != 0) SetPointerRange(state, PointerRangeNormal);
  ClearNotice(state.Screen);
  state.Monitor.PrintOn = False;
  FlushPrinter(state.Monitor.Print, state.Monitor.Log);
  state.Monitor.LogOn = False;
  CloseLogFile(state.Monitor.Log);
}

void MonitorLoop(ProgramState& state) {
  LoadMenu(state, MonitorSlots);
  // A filter that is on says so on the notice line, where no other notice stands; else, until
  // the input's first byte, what to do about an input that shows nothing yet.
  if (state.Monitor.Filter.Active()) {
    ShowNotice(state.Screen, midi::FilterText(state.Monitor.Filter));
  }
  if (state.Advice.Active()) {
    ScrollRegion(state.Screen.Console, EventRegionTop, 1, EventRegionBottom, kColumns, 0,
                 ScrollUpService);
    if (!state.Monitor.Filter.Active()) ShowNotice(state.Screen, state.Advice.MonitorNotice);
  }
  ScreenSink* screen = state.Monitor.Out->Screen();
  if (screen != nullptr) screen->Open(*state.Io.Time);
  if (state.Screen.MousePresent != 0) SetPointerRange(state, PointerRangeMenuRow);
  SendCommand(state.Driver, CmdUartMode, state.AckResult);
  // Drops releases made before the monitor began; a no-op without a mouse service.
  Int16 m1 = MouseFnReleaseInfo, m2 = 0, m3 = 0, m4 = 0;
  MouseCall(state.Screen.Mouse, m1, m2, m3, m4);

  for (;;) {
    state.SlotChoice = PollMenuChoice(state, MonitorSlots);
    if (screen != nullptr &&
        TakeHelpKey(*screen, MonitorSlots, true, state.KeyString, state.SlotChoice > 0)) {
      continue;
    }
    if (state.SlotChoice > 0) {
      switch (CommandOf(MonitorSlots, state.SlotChoice)) {
        case Command::File:
          ToggleLog(state);
          break;
        case Command::Print:
          TogglePrint(state);
          break;
        case Command::LeaveMonitor:
          LeaveMonitor(state);
          return;
        default:
          break;  // a blank slot
      }
      state.SlotChoice = 0;
      continue;
    }
    // A key that chooses no slot may move the view; the pass goes on to the data test.
    if (screen != nullptr && !state.KeyString.empty()) TakeViewKey(*screen, state.KeyString);
    if (DataWaiting(state.Driver)) {
      // The input has been heard: its first byte clears row 25 of the advice.
      if (state.Advice.Active()) state.Advice = {};
      DecodeMessage(state.Monitor, state.Driver);
      KeepOutputsCurrent(state);
    } else if (state.KeyString.empty()) {
      IdleWait(state, true);  // a pass that read a key looks again at once, as the menu's does
    }
  }
}

}  // namespace varnelodium
