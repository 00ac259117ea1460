#include "driver/interface_driver.h"

#include <algorithm>
#include <span>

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

void SetInterfaceValues(DriverState& driver) {
  driver.Ports =
      InterfacePorts{kDataPort, kStatusPort, kCommandPort, kDataReadyMask, kWriteReadyMask};
}

namespace {

// Polls `ready` until it holds. A few polls are made at once, as the protocol's tight loop does;
// after that each poll blocks on the backend's wake hint, so that waiting costs no processor time.
// Gives up when `bound` passes without `ready`, or when `stopAtEnd` and the input has ended.
// The first look comes before the clock is read: a byte that is already waiting costs no time.
template <class Ready>
bool PollUntil(DriverState& driver, Duration bound, bool stopAtEnd, Ready ready) {
  if (ready()) return true;
  for (int i = 1; i < driver.Bounds.SpinPolls; ++i) {
    if (ready()) return true;
  }
  PortBackend& ports = *driver.Backend;
  Clock& clock = *driver.Time;
  const MonoTime deadline = clock.Now() + bound;
  for (;;) {
    if (ready()) return true;
    if (stopAtEnd && InputExhausted(driver)) return false;
    const MonoTime now = clock.Now();
    if (now >= deadline) return ready();
    const WakeHint hint = ports.NextWake(now);
    const MonoTime until = hint.Due ? std::min(*hint.Due, deadline) : deadline;
    const int descriptor = hint.Descriptor;
    driver.Wait->WaitForInput(
        descriptor >= 0 ? std::span<const int>(&descriptor, 1) : std::span<const int>(), until);
  }
}

bool AwaitDataReady(DriverState& driver, Duration bound) {
  PortBackend& ports = *driver.Backend;
  return PollUntil(driver, bound, true,
                   [&] { return (ports.ReadPort(kStatusPort) & kDataReadyMask) == 0; });
}

}  // namespace

void SendCommand(DriverState& driver, Int16 code, Int16& result) {
  PortBackend& ports = *driver.Backend;
  const auto byte = static_cast<std::uint8_t>(code & 0xFF);

  // While the interface is busy, every status poll also reads and drops a byte from the data
  // port, so that a full output queue cannot keep it busy.
  PollUntil(driver, driver.Bounds.WriteReady, false, [&] {
    if ((ports.ReadPort(kStatusPort) & kWriteReadyMask) == 0) return true;
    ports.ReadPort(kDataPort);
    return false;
  });
  // On a time-out the command is written all the same: an interface that never shows ready gets
  // its command, and the acknowledge wait below decides.

  if (byte == CmdUartMode) driver.UartModeFlag = 1;
  ports.WritePort(kCommandPort, byte);

  if (driver.UartModeFlag == 1 && byte == static_cast<std::uint8_t>(CmdReset)) {
    driver.UartModeFlag = 0;
    result = True;
    return;
  }

  for (int taken = 0; taken < kAckByteLimit; ++taken) {
    if (!AwaitDataReady(driver, driver.Bounds.AckByte)) {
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

bool ReadData(DriverState& driver, Int16 count, std::uint8_t* buffer, Duration bound) {
  PortBackend& ports = *driver.Backend;
  for (Int16 i = 0; i < count; ++i) {
    // A byte already waiting is taken at once: no poll, no clock.
    if (!ports.TakeWaitingByte(buffer[i])) {
      if (!AwaitDataReady(driver, bound)) return false;
      buffer[i] = ports.ReadPort(kDataPort);
    }
    if (driver.Tap != nullptr && driver.UartModeFlag == 1) {
      driver.Tap->Arrived(std::span<const std::uint8_t>(&buffer[i], 1), driver.Time->Now(),
                          std::nullopt);
    }
    driver.Wait->BetweenBytes();
  }
  return true;
}

bool DataWaiting(DriverState& driver) {
  return (driver.Backend->ReadPort(static_cast<std::uint16_t>(driver.Ports.StatusPort)) &
          static_cast<std::uint8_t>(driver.Ports.DataReadyMask)) == 0;
}

}  // namespace varnelodium
