// The state record wired to a scripted interface and a fake clock, for tests of the driver and
// of what talks to the interface through it.
#pragma once

#include <gtest/gtest.h>

#include "control/program_state.h"
#include "support/fake_clock.h"
#include "support/scripted_device.h"

namespace varnelodium::testing {

class ScriptedInterfaceTest : public ::testing::Test {
 protected:
  ScriptedInterfaceTest() {
    state.Io.Time = &clock;
    state.Io.Wait = &clock;
    ConnectPlatform(state, &device, &device);
    SetInterfaceValues(state.Driver);
  }
  ScriptedDevice device;
  FakeClock clock;
  ProgramState state;
};

}  // namespace varnelodium::testing
