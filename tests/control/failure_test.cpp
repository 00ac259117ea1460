/*
 * Checks what ReleaseEverything reports through a ProgramEnd and leaves behind when the program
 * stops. The fixture holds one log line back until that moment, on a device that refuses it, so
 * the loss surfaces in the release itself. One test starts from a quit with status 0, the next
 * from a failure that already has its own text, and the last looks at the interface instead.
 */
#include "control/failure.h"

#include <gtest/gtest.h>

#include "control/program_state.h"
#include "support/fake_clock.h"
#include "support/scripted_device.h"
#include "support/wiring.h"

namespace varnelodium {
namespace {

using namespace varnelodium::testing;

// A log file that cannot store its last lines when the program ends.
class FailingLogAtTheEnd : public ::testing::Test {
 protected:
  FailingLogAtTheEnd() {
    testing::Wire(state, &device, clock);
    // /dev/full can be opened like a file, but writing to it fails with no space left.
    state.Monitor.Log.Path = "/dev/full";
    state.Monitor.LogOn = True;
    OpenLogFile(state.Monitor.Log);
    WriteLogLine(state.Monitor.Log, std::string(41, 'x'));  // still pending
  }
  ScriptedDevice device;
  FakeClock clock;
  ProgramState state;
};

TEST_F(FailingLogAtTheEnd, TurnsAQuitIntoTheFailure) {
  ProgramEnd end{0, {}, {}};
  ReleaseEverything(state, end);
  EXPECT_EQ(end.ExitStatus, 1);
  EXPECT_EQ(end.Text, kDiskFull);
  EXPECT_LT(state.Monitor.Log.Descriptor, 0);
}

TEST_F(FailingLogAtTheEnd, IsAddedToAnEarlierFailure) {
  ProgramEnd end{1, std::string(kDeviceUnavailable), "printer /dev/lp0: no such device"};
  ReleaseEverything(state, end);
  EXPECT_EQ(end.Text, kDeviceUnavailable);
  EXPECT_NE(end.Detail.find("Disk full"), std::string::npos) << end.Detail;
}

TEST(ReleaseEverything, TakesTheInterfaceOutOfUartMode) {
  ScriptedDevice device;
  FakeClock clock;
  ProgramState state;
  testing::Wire(state, &device, clock);
  state.Driver.UartModeFlag = 1;
  ProgramEnd end;
  ReleaseEverything(state, end);
  ReleaseEverything(state, end);  // a second time does nothing more
  // One byte for two calls, as the flag is already 0 when the second begins.
  EXPECT_EQ(device.Written, std::vector<std::uint8_t>{0xFF});
  EXPECT_EQ(state.Driver.UartModeFlag, 0);
  EXPECT_EQ(end.ExitStatus, 0);
}

}  // namespace
}  // namespace varnelodium
