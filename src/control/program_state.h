// The record of program-wide values, created at program start and alive until the end. It is
// made of the records of the subsystems below, which each take only their own, and the program
// control's fields; the platform adapters control reaches the outside world through are in Io.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/menu.h"
#include "core/clock.h"
#include "core/input_wait.h"
#include "core/types.h"
#include "driver/interface_driver.h"
#include "monitor/monitor_state.h"
#include "screen/display.h"
#include "screen/input_device.h"
#include "screen/screen_state.h"

namespace varnelodium {

// The outside world. Every pointer is owned elsewhere and outlives the state.
struct Platform {
  Clock* Time = nullptr;         // the clock
  InputWait* Wait = nullptr;     // the one blocking wait: the event loop, or a test's clock
  InputDevice* Input = nullptr;  // the terminal's keys and mouse; null when there is none
  Display* Screen = nullptr;     // the terminal that shows the console; null when there is none
};

// What the screen says where the MIDI input shows nothing until the user acts: there is none,
// or it is this program's own sequencer port, which other ports are connected to. It stands
// until the monitor decodes the input's first byte.
struct InputAdvice {
  std::vector<std::string> MenuLines;  // the main menu's event region
  std::string MenuNotice;              // row 25 in the main menu, or empty
  std::string MonitorNotice;           // row 25 in the monitor, until the first byte
  bool Active() const { return !MenuLines.empty(); }
};

struct ProgramState {
  // Program control.
  Int16 PlayOn = False;
  Int16 MetroOn = False;
  Int16 AckResult = 0;
  Int16 SlotChoice = 0;
  std::string KeyString;
  std::string VersionText;
  FunctionKeyBindings Keys;
  // Set when the set-up burst was given up on an interface that does not acknowledge it.
  bool SetupUnacknowledged = false;
  InputAdvice Advice;
  // --thru: the MIDI input's bytes are passed on as they arrive, so the input is never left
  // waiting for the next frame.
  bool PassesThru = false;
  // When the terminal last took a frame, and when queued log lines were last written out: both
  // happen at a steady pace while work keeps coming.
  MonoTime LastPresent{};
  MonoTime LastLogWrite{};
  MonoTime LastWake{};             // when the last blocking wait ended
  std::uint32_t BusyMessages = 0;  // messages decoded while busy, for KeepOutputsCurrent

  DriverState Driver;
  MonitorState Monitor;
  ScreenState Screen;

  Platform Io;
};

// Points the subsystems at the platform: the driver waits and reads the time through Io.
inline void ConnectPlatform(ProgramState& state, PortBackend* ports, InterfaceInput* input) {
  state.Driver.Backend = ports;
  state.Driver.Input = input;
  state.Driver.Time = state.Io.Time;
  state.Driver.Wait = state.Io.Wait;
}

}  // namespace varnelodium
