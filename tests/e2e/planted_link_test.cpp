// A link planted by another user where the real executable writes (monitor.dat, the printer
// file, a record, a thru port) is not followed: the program ends with "Permission denied" and the
// file the link leads to stays as it was. The links are given another owner with lchown, as root
// (CI).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/monitor_pane.h"
#include "support/child_process.h"
#include "support/needs_root.h"
#include "support/temp_dir.h"

namespace varnelodium {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::Join;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kNobody = 65534;

// A link at `path` to `target`, owned by another user.
void PlantLink(const std::string& target, const std::string& path) {
  std::filesystem::remove(path);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
}

// The link leads to a file of root's, or to nothing (where root would create one).
class PlantedLinkAsMonitorDat : public ::testing::TestWithParam<bool> {};

TEST_P(PlantedLinkAsMonitorDat, IsNotFollowed) {
  VARNELODIUM_NEEDS_ROOT("the link is given another owner with lchown");
  const bool targetExists = GetParam();
  TempDir elsewhere;
  const std::string target = elsewhere.File("only-root-writes-here");
  if (targetExists) WriteFile(target, "kept\n");
  testing::MonitorPane monitor;
  ASSERT_TRUE(monitor.Ok());
  PlantLink(target, monitor.Log());
  ASSERT_TRUE(monitor.EnterMonitor());
  monitor.Pane().SendKeys("F2");  // File on: monitor.dat is opened
  EXPECT_EQ(monitor.Pane().WaitForExit(), 1);
  EXPECT_TRUE(monitor.Pane().WaitForText("Permission denied")) << Join(monitor.Pane().Screen());
  EXPECT_EQ(std::filesystem::exists(target), targetExists);
  if (targetExists) {
    EXPECT_EQ(ReadFile(target), "kept\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Executable, PlantedLinkAsMonitorDat, ::testing::Bool(), [](const auto& p) {
  return std::string(p.param ? "ToAFile" : "ToNothing");
});

TEST(PlantedLink, ThePrinterFileIsNotFollowed) {
  VARNELODIUM_NEEDS_ROOT("the link is given another owner with lchown");
  TempDir elsewhere;
  const std::string target = elsewhere.File("only-root-writes-here");
  WriteFile(target, "kept\n");
  testing::MonitorPane monitor;
  ASSERT_TRUE(monitor.Ok());
  PlantLink(target, monitor.Printer());
  ASSERT_TRUE(monitor.EnterMonitor());
  monitor.Pane().SendKeys("p");  // Print on: the printer is opened with the next line
  ASSERT_TRUE(monitor.Pane().WaitForScreen([&](const auto&) {
    return monitor.Pane().RowWithColours(24).find("\x1b[40m Print") != std::string::npos;
  }));
  ASSERT_TRUE(monitor.Midi("\xF8"));
  EXPECT_EQ(monitor.Pane().WaitForExit(), 1);
  EXPECT_TRUE(monitor.Pane().WaitForText("Permission denied")) << Join(monitor.Pane().Screen());
  EXPECT_EQ(ReadFile(target), "kept\n");
}

TEST(PlantedLink, ARecordOverwrittenWithForceIsNotFollowed) {
  VARNELODIUM_NEEDS_ROOT("the link is given another owner with lchown");
  TempDir dir;
  const std::string target = dir.File("target");
  WriteFile(target, "kept\n");
  PlantLink(target, dir.File("take.raw"));
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ChildProcess program({VARNELODIUM_BINARY, "--dump", "--interface", "emulated", "--midi-in", "-",
                        "--record", dir.File("take.raw"), "--force"},
                       {.Stdin = devNull, .Stdout = devNull, .Stderr = devNull});
  ::close(devNull);
  EXPECT_EQ(program.WaitForExit(5s), 1);
  EXPECT_EQ(ReadFile(target), "kept\n");
}

// The link leads to a file of root's where a FIFO or device was meant: it is not followed, and
// the program ends before it reads a byte, saying why.
TEST(PlantedLink, AThruPortIsNotFollowed) {
  VARNELODIUM_NEEDS_ROOT("the link is given another owner with lchown");
  TempDir dir;
  const std::string target = dir.File("target");
  WriteFile(target, "kept\n");
  PlantLink(target, dir.File("synth"));
  WriteFile(dir.File("song.raw"), "\x90\x3C\x40\x80\x3C\x40");
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ChildProcess program({VARNELODIUM_BINARY, "--dump", "--midi-in", dir.File("song.raw"), "--thru",
                        dir.File("synth")},
                       {.Stdin = devNull, .Stdout = devNull, .Stderr = output[1]});
  ::close(devNull);
  ::close(output[1]);
  EXPECT_EQ(program.WaitForExit(5s), 1);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  ::close(output[0]);
  EXPECT_NE(said.find("MIDI thru " + dir.File("synth") + ": permission denied"), std::string::npos)
      << said;
  EXPECT_EQ(ReadFile(target), "kept\n");
}

}  // namespace
}  // namespace varnelodium
