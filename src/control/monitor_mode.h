#pragma once

namespace varnelodium {

struct ProgramState;

void MonitorLoop(ProgramState& state);
void ToggleLog(ProgramState& state);
void TogglePrint(ProgramState& state);
void LeaveMonitor(ProgramState& state);

}  // namespace varnelodium
