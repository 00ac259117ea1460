#pragma once

namespace varnelodium {

struct ProgramState;

void MonitorLoop(ProgramState& state);
void ToggleLog(ProgramState& state);
void TogglePrint(ProgramState& state);
void LeaveMonitor(ProgramState& state);
// One idle wait: the terminal and the MIDI input are watched until something arrives or the
// interface may have changed. Only where something reads the interface (the monitor) does the
// wait end when its state may change by itself (a replay's next byte, hardware's next poll).
void IdleWait(ProgramState& state, bool watchInterface);
// Shows a change of the MIDI input (unplugged, back again) on the notice line, or on standard
// error in --dump.
void ShowInputNotice(ProgramState& state);

}  // namespace varnelodium
