#pragma once

namespace varnelodium {

struct ProgramState;

[[noreturn]] void MainMenuLoop(ProgramState& state);
// Sends the set-up burst until its last command is acknowledged, or gives up after a few bursts;
// returns true when it was acknowledged.
bool SetupBurst(ProgramState& state);

}  // namespace varnelodium
