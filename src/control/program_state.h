// The record of program-wide values, created at program start and alive until the end. Every
// subsystem reads and writes its fields directly; the platform adapters it reaches the outside
// world through are named in Platform.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "control/clock.h"
#include "control/menu.h"
#include "control/types.h"
#include "driver/interface_driver.h"
#include "driver/port_backend.h"
#include "driver/wait_bounds.h"
#include "monitor/decoder.h"
#include "monitor/log_file.h"
#include "monitor/printer.h"
#include "routines/display.h"
#include "routines/input_device.h"
#include "routines/mouse_service.h"
#include "routines/text_console.h"

namespace varnelodium {

// The outside world. Every pointer is owned elsewhere and outlives the state.
struct Platform {
  PortBackend* Ports = nullptr;  // the interface's two ports
  Clock* Time = nullptr;         // the clock and the one blocking wait
  InputDevice* Input = nullptr;  // the terminal's keys and mouse; null when there is none
  Display* Screen = nullptr;     // the terminal that shows Console; null when there is none
  // --dump: event lines go here, one per line, instead of to the screen; no notice is shown.
  std::FILE* Dump = nullptr;
};

struct ProgramState {
  // Program control.
  Int16 MousePresent = 0;
  Int16 PlayOn = False;
  Int16 MetroOn = False;
  Int16 LogOn = False;
  Int16 PrintOn = False;
  Int16 AckResult = 0;
  Int16 SlotChoice = 0;
  std::string KeyString;
  std::array<std::string, 10> MenuBar;
  std::string VersionText;
  FunctionKeyBindings Keys;
  // Set when the set-up burst was given up on an interface that does not acknowledge it.
  bool SetupUnacknowledged = false;
  // When the terminal was last brought up to date, so that it happens every few milliseconds
  // while work keeps coming.
  MonoTime LastPresent{};

  // Interface driver.
  InterfacePorts Ports;
  Int16 UartModeFlag = 0;
  WaitBounds Bounds;

  // MIDI monitor.
  DecoderState Decoder;
  ControllerNames Controllers;
  LogFile Log;
  Printer Print;

  // Screen and mouse.
  TextConsole Console;
  MouseState Mouse;

  Platform Io;
};

}  // namespace varnelodium
