#include "control/main_menu.h"

#include <array>

#include "control/event_loop.h"
#include "control/monitor_mode.h"
#include "control/program_state.h"
#include "control/startup.h"
#include "control/view_keys.h"
#include "monitor/screen_sink.h"
#include "screen/screen_layout.h"

namespace varnelodium {

namespace {

constexpr std::array<CommandCode, 7> kSetupCommands = {CmdReset,
                                                       CmdMidiThruOn,
                                                       Cmd37,
                                                       CmdBenderOn,
                                                       CmdCommonToHostOn,
                                                       CmdRealTimeAffectionOff,
                                                       CmdSendSystemMessage};

// An interface whose set-up is never acknowledged (a UART-only clone never acknowledges
// CmdSendSystemMessage) gets this many bursts at the first entry, and one at each later entry,
// before the menu goes on without it.
constexpr int kFirstEntryBursts = 3;

constexpr std::string_view kSetupNotice = "The interface did not acknowledge its set-up";

// Repeats passes of the menu poll until a slot is chosen; a pass that finds nothing waits for
// the terminal. A pass that read a key looks again at once: more keys may have come with it.
Int16 WaitForChoice(ProgramState& state, const MenuTable& table) {
  state.SlotChoice = 0;
  while (state.SlotChoice <= 0) {
    state.SlotChoice = PollMenuChoice(state, table);
    if (ScreenSink* screen = state.Monitor.Out->Screen()) {
      TakeHelpKey(*screen, table, false, state.KeyString, state.SlotChoice > 0);
    }
    if (state.SlotChoice <= 0 && state.KeyString.empty()) IdleWait(state, false);
  }
  return state.SlotChoice;
}

// Play and Metro: the slot's look and the flag change whether or not the interface acknowledges.
void Toggle(ProgramState& state, Int16& flag, int slot, CommandCode on, CommandCode off) {
  if (flag != 0) {
    UnhighlightSlot(state.Screen, slot);
    SendCommand(state.Driver, off, state.AckResult);
    flag = False;
  } else {
    HighlightSlot(state.Screen, slot);
    SendCommand(state.Driver, on, state.AckResult);
    flag = True;
  }
}

}  // namespace

bool SetupBurst(ProgramState& state) {
  const int bursts = state.SetupUnacknowledged ? 1 : kFirstEntryBursts;
  for (int burst = 0; burst < bursts; ++burst) {
    state.AckResult = 0;
    for (const CommandCode command : kSetupCommands) {
      SendCommand(state.Driver, command, state.AckResult);
    }
    if (state.AckResult == True) {
      state.SetupUnacknowledged = false;
      return true;
    }
  }
  state.SetupUnacknowledged = true;
  return false;
}

void MainMenuLoop(ProgramState& state) {
  for (;;) {
    LoadMenu(state, MainMenuSlots);
    if (!SetupBurst(state)) ShowNotice(state.Screen, kSetupNotice);
    ShowMenuAdvice(state);
    bool toMonitor = false;
    while (!toMonitor) {
      const int slot = WaitForChoice(state, MainMenuSlots);
      switch (CommandOf(MainMenuSlots, slot)) {
        case Command::View:
          state.SlotChoice = 0;
          MonitorLoop(state);
          toMonitor = true;  // back from the monitor: the menu starts again at its first step
          break;
        case Command::Play:
          Toggle(state, state.PlayOn, slot, CmdMidiStart, CmdMidiStop);
          break;
        case Command::Metro:
          Toggle(state, state.MetroOn, slot, CmdMetronomeOn, CmdMetronomeOff);
          break;
        case Command::Quit:
          QuitProgram(state);
        default:
          break;  // a blank slot
      }
    }
  }
}

}  // namespace varnelodium
