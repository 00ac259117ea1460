#include "driver/interface_driver.h"

#include <algorithm>
#include <span>

#include "control/program_state.h"

namespace varnelodium {

const std::array<CommandName, 50> kCommandNames = {{
    {CmdReset, "CmdReset"},
    {CmdMidiThruOn, "CmdMidiThruOn"},
    {Cmd37, "Cmd37"},
    {CmdBenderOn, "CmdBenderOn"},
    {CmdCommonToHostOn, "CmdCommonToHostOn"},
    {CmdRealTimeAffectionOff, "CmdRealTimeAffectionOff"},
    {CmdSendSystemMessage, "CmdSendSystemMessage"},
    {CmdMidiStart, "CmdMidiStart"},
    {CmdMidiStop, "CmdMidiStop"},
    {CmdMetronomeOn, "CmdMetronomeOn"},
    {CmdMetronomeOff, "CmdMetronomeOff"},
    {CmdUartMode, "CmdUartMode"},
    {CmdRequestVersion, "CmdRequestVersion"},
    {CmdRequestRevision, "CmdRequestRevision"},
    {CmdMidiContinue, "CmdMidiContinue"},
    {CmdStopPlay, "CmdStopPlay"},
    {CmdStartPlay, "CmdStartPlay"},
    {CmdStopRecord, "CmdStopRecord"},
    {CmdStopOverdub, "CmdStopOverdub"},
    {CmdStartRecord, "CmdStartRecord"},
    {CmdStartOverdub, "CmdStartOverdub"},
    {CmdRealTimeThruOff, "CmdRealTimeThruOff"},
    {CmdAllThruOff, "CmdAllThruOff"},
    {CmdTimingByteOn, "CmdTimingByteOn"},
    {CmdModeMessagesToHostOn, "CmdModeMessagesToHostOn"},
    {CmdRealTimeToHostOn, "CmdRealTimeToHostOn"},
    {CmdClockInternal, "CmdClockInternal"},
    {CmdClockFsk, "CmdClockFsk"},
    {CmdClockMidi, "CmdClockMidi"},
    {CmdMetronomeOnNoAccents, "CmdMetronomeOnNoAccents"},
    {CmdBenderOff, "CmdBenderOff"},
    {CmdMidiThruOff, "CmdMidiThruOff"},
    {CmdDataInStopModeOff, "CmdDataInStopModeOff"},
    {CmdDataInStopModeOn, "CmdDataInStopModeOn"},
    {CmdMeasureEndOff, "CmdMeasureEndOff"},
    {CmdMeasureEndOn, "CmdMeasureEndOn"},
    {CmdConductorOff, "CmdConductorOff"},
    {CmdConductorOn, "CmdConductorOn"},
    {CmdRealTimeAffectionOn, "CmdRealTimeAffectionOn"},
    {CmdFskToInternal, "CmdFskToInternal"},
    {CmdFskToMidi, "CmdFskToMidi"},
    {CmdClockToHostOff, "CmdClockToHostOff"},
    {CmdClockToHostOn, "CmdClockToHostOn"},
    {CmdExclusiveToHostOff, "CmdExclusiveToHostOff"},
    {CmdExclusiveToHostOn, "CmdExclusiveToHostOn"},
    {CmdRequestTempo, "CmdRequestTempo"},
    {CmdClearRelativeTempo, "CmdClearRelativeTempo"},
    {CmdClearPlayCounters, "CmdClearPlayCounters"},
    {CmdClearPlayMap, "CmdClearPlayMap"},
    {CmdClearRecordCounter, "CmdClearRecordCounter"},
}};

std::string_view CommandNameOf(std::uint8_t code) {
  for (const CommandName& command : kCommandNames) {
    if (static_cast<std::uint8_t>(command.Code) == code) return command.Name;
  }
  return {};
}

void SetInterfaceValues(ProgramState& state) {
  state.Ports =
      InterfacePorts{kDataPort, kStatusPort, kCommandPort, kDataReadyMask, kWriteReadyMask};
}

namespace {

// Polls `ready` until it holds. A few polls are made at once, as the protocol's tight loop does;
// after that each poll blocks on the backend's wake hint, so that waiting costs no processor time.
// Gives up when `bound` passes without `ready`, or when `stopAtEnd` and the input has ended.
template <class Ready>
bool PollUntil(ProgramState& state, Duration bound, bool stopAtEnd, Ready ready) {
  for (int i = 0; i < state.Bounds.SpinPolls; ++i) {
    if (ready()) return true;
  }
  PortBackend& ports = *state.Io.Ports;
  Clock& clock = *state.Io.Time;
  const MonoTime deadline = clock.Now() + bound;
  for (;;) {
    if (ready()) return true;
    if (stopAtEnd && ports.InputExhausted()) return false;
    const MonoTime now = clock.Now();
    if (now >= deadline) return ready();
    const WakeHint hint = ports.NextWake(now);
    const MonoTime until = hint.Due ? std::min(*hint.Due, deadline) : deadline;
    const int descriptor = hint.Descriptor;
    clock.WaitForInput(
        descriptor >= 0 ? std::span<const int>(&descriptor, 1) : std::span<const int>(), until);
  }
}

bool AwaitDataReady(ProgramState& state, Duration bound) {
  PortBackend& ports = *state.Io.Ports;
  return PollUntil(state, bound, true,
                   [&] { return (ports.ReadPort(kStatusPort) & kDataReadyMask) == 0; });
}

}  // namespace

void SendCommand(ProgramState& state, Int16 code, Int16& result) {
  PortBackend& ports = *state.Io.Ports;
  const auto byte = static_cast<std::uint8_t>(code & 0xFF);

  // While the interface is busy, every status poll also reads and drops a byte from the data
  // port, so that a full output queue cannot keep it busy.
  PollUntil(state, state.Bounds.WriteReady, false, [&] {
    if ((ports.ReadPort(kStatusPort) & kWriteReadyMask) == 0) return true;
    ports.ReadPort(kDataPort);
    return false;
  });
  // On a time-out the command is written all the same: an interface that never shows ready gets
  // its command, and the acknowledge wait below decides.

  if (byte == CmdUartMode) state.UartModeFlag = 1;
  ports.WritePort(kCommandPort, byte);

  if (state.UartModeFlag == 1 && byte == static_cast<std::uint8_t>(CmdReset)) {
    state.UartModeFlag = 0;
    result = True;
    return;
  }

  for (int taken = 0; taken < kAckByteLimit; ++taken) {
    if (!AwaitDataReady(state, state.Bounds.AckByte)) {
      result = False;
      return;
    }
    if (ports.ReadPort(kDataPort) == AckByte) {
      result = True;
      return;
    }
  }
  result = False;
}

bool ReadData(ProgramState& state, Int16 count, std::uint8_t* buffer, Duration bound) {
  PortBackend& ports = *state.Io.Ports;
  for (Int16 i = 0; i < count; ++i) {
    if (!AwaitDataReady(state, bound)) return false;
    buffer[i] = ports.ReadPort(kDataPort);
  }
  return true;
}

bool DataWaiting(ProgramState& state) {
  return (state.Io.Ports->ReadPort(static_cast<std::uint16_t>(state.Ports.StatusPort)) &
          static_cast<std::uint8_t>(state.Ports.DataReadyMask)) == 0;
}

}  // namespace varnelodium
