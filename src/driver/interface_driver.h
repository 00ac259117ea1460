// The port-level MPU-401 protocol: port addresses and status bits, the command bytes, the command
// exchange with its acknowledge, and the reads of received bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/clock.h"
#include "core/input_wait.h"
#include "core/types.h"
#include "driver/interface_input.h"
#include "driver/midi_in_tap.h"
#include "driver/port_backend.h"
#include "driver/wait_bounds.h"

namespace varnelodium {

// The interface's two ports and the status bits; both bits are active low.
struct InterfacePorts {
  Int16 DataPort = 0;
  Int16 StatusPort = 0;
  Int16 CommandPort = 0;
  Int16 DataReadyMask = 0;
  Int16 WriteReadyMask = 0;
};

inline constexpr std::uint16_t kDataPort = 0x330;
inline constexpr std::uint16_t kStatusPort = 0x331;
inline constexpr std::uint16_t kCommandPort = 0x331;
inline constexpr std::uint8_t kDataReadyMask = 0x80;
inline constexpr std::uint8_t kWriteReadyMask = 0x40;

// What a port reads with nothing behind it, and what an interface's data port reads with nothing
// waiting.
inline constexpr std::uint8_t kIdleBus = 0xFF;

// The byte the interface places at the data port to acknowledge a command.
inline constexpr std::uint8_t AckByte = 0xFE;

// The most bytes SendCommand reads while waiting for an acknowledge.
inline constexpr int kAckByteLimit = 65535;

// The command bytes the system knows. The first fourteen are the ones it sends.
enum CommandCode : Int16 {
  CmdReset = 0xFF,
  CmdMidiThruOn = 0x89,
  Cmd37 = 0x37,
  CmdBenderOn = 0x87,
  CmdCommonToHostOn = 0x38,
  CmdRealTimeAffectionOff = 0x90,
  CmdSendSystemMessage = 0xDF,
  CmdMidiStart = 0x02,
  CmdMidiStop = 0x01,
  CmdMetronomeOn = 0x85,
  CmdMetronomeOff = 0x84,
  CmdUartMode = 0x3F,
  CmdRequestVersion = 0xAC,
  CmdRequestRevision = 0xAD,
  // Known to the interface, never sent by this program.
  CmdMidiContinue = 0x03,
  CmdStopPlay = 0x05,
  CmdStartPlay = 0x0A,
  CmdStopRecord = 0x11,
  CmdStopOverdub = 0x15,
  CmdStartRecord = 0x22,
  CmdStartOverdub = 0x2A,
  CmdRealTimeThruOff = 0x32,
  CmdAllThruOff = 0x33,
  CmdTimingByteOn = 0x34,
  CmdModeMessagesToHostOn = 0x35,
  CmdRealTimeToHostOn = 0x39,
  CmdClockInternal = 0x80,
  CmdClockFsk = 0x81,
  CmdClockMidi = 0x82,
  CmdMetronomeOnNoAccents = 0x83,
  CmdBenderOff = 0x86,
  CmdMidiThruOff = 0x88,
  CmdDataInStopModeOff = 0x8A,
  CmdDataInStopModeOn = 0x8B,
  CmdMeasureEndOff = 0x8C,
  CmdMeasureEndOn = 0x8D,
  CmdConductorOff = 0x8E,
  CmdConductorOn = 0x8F,
  CmdRealTimeAffectionOn = 0x91,
  CmdFskToInternal = 0x92,
  CmdFskToMidi = 0x93,
  CmdClockToHostOff = 0x94,
  CmdClockToHostOn = 0x95,
  CmdExclusiveToHostOff = 0x96,
  CmdExclusiveToHostOn = 0x97,
  CmdRequestTempo = 0xAF,
  CmdClearRelativeTempo = 0xB1,
  CmdClearPlayCounters = 0xB8,
  CmdClearPlayMap = 0xB9,
  CmdClearRecordCounter = 0xBA,
};

struct CommandName {
  CommandCode Code;
  std::string_view Name;
};
// All fifty commands with their names, the fourteen that are sent first.
extern const std::array<CommandName, 50> kCommandNames;
// The name of a command byte, or an empty view for a byte that is no command.
std::string_view CommandNameOf(std::uint8_t code);

// The driver's record: the stored port values, the UART-mode flag, the time limits of its waits,
// and what it reaches the interface through. Every pointer is owned elsewhere and outlives it.
struct DriverState {
  InterfacePorts Ports;
  Int16 UartModeFlag = 0;
  WaitBounds Bounds;
  PortBackend* Backend = nullptr;   // the two ports
  InterfaceInput* Input = nullptr;  // the MIDI input behind them, where the program can see it
  Clock* Time = nullptr;
  InputWait* Wait = nullptr;  // every blocking wait of the driver goes through here
  // Takes each byte ReadData reads in UART mode (real hardware's MIDI In, for --record); null
  // when nothing does. The emulation taps its input itself.
  MidiInTap* Tap = nullptr;
};

// Sets the stored port values (InterfacePorts) once at start-up.
void SetInterfaceValues(DriverState& driver);

// Writes one command and waits for its acknowledge. `result` is written exactly once: -1 when the
// acknowledge came (or none is awaited: a reset in UART mode), 0 when the wait was given up, after
// 65,535 other bytes or after a time without progress.
void SendCommand(DriverState& driver, Int16 code, Int16& result);

// Fills `buffer` with the next `count` received bytes, and gives them to the tap in UART mode.
// Returns false when a byte has not come within `bound` (or never will: the input has ended); the
// bytes read until then are in place.
[[nodiscard]] bool ReadData(DriverState& driver, Int16 count, std::uint8_t* buffer, Duration bound);

// True once the interface's MIDI input has ended for good (a file or pipe read to its end).
inline bool InputExhausted(const DriverState& driver) {
  return driver.Input != nullptr && driver.Input->Exhausted();
}

// One read of the status port: true when a byte is waiting at the data port. Never blocks.
bool DataWaiting(DriverState& driver);

}  // namespace varnelodium
