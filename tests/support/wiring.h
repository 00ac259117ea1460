// A state record wired to a test's interface and clock.
#pragma once

#include <type_traits>

#include "control/program_state.h"
#include "support/fake_clock.h"

namespace varnelodium::testing {

// The driver reaches `ports` (and, when they have one, the MIDI input behind them); time and
// waits are the fake clock's.
template <class Ports>
void Wire(ProgramState& state, Ports* ports, FakeClock& clock) {
  state.Io.Time = &clock;
  state.Io.Wait = &clock;
  InterfaceInput* input = nullptr;
  if constexpr (std::is_base_of_v<InterfaceInput, Ports>) input = ports;
  ConnectPlatform(state, ports, input);
}

}  // namespace varnelodium::testing
