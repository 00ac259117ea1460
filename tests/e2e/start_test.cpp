// What the real executable makes of how it was started: standard descriptors that are closed, its
// own terminal named as the MIDI input, and capabilities it holds (as root, or a file
// capability).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/fifo_writer.h"
#include "support/needs_root.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;

using testing::kBinary;

// Started with some of descriptors 0, 1 and 2 closed, the program has them on /dev/null, and its
// MIDI input (a FIFO) on a descriptor of its own.
struct ClosedCase {
  const char* name;
  std::vector<int> closed;
};

void PrintTo(const ClosedCase& c, std::ostream* out) {
  *out << c.name;
}

class ClosedAtStart : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedAtStart, AreOpenedOnDevNull) {
  const ClosedCase& c = GetParam();
  TempDir dir;
  const std::string fifo = dir.File("midi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ChildProcess::Options options{.Stdin = devNull, .Stdout = devNull, .Stderr = devNull};
  int* wanted[3] = {&options.Stdin, &options.Stdout, &options.Stderr};
  for (const int fd : c.closed) *wanted[fd] = ChildProcess::kClosed;
  ChildProcess program({kBinary, "--dump", "--midi-in", fifo}, options);
  ::close(devNull);
  ASSERT_TRUE(program.WaitUntil([&] {
    for (int fd = 3; fd < 16; ++fd) {
      if (program.Descriptor(fd) == fifo) return true;
    }
    return false;
  })) << "the program did not open its MIDI input";
  for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(program.Descriptor(fd), "/dev/null") << "fd " << fd;
  testing::FifoWriter writer(fifo);
  ASSERT_TRUE(writer.Ok());
  // The input is opened before the signals are taken over.
  ASSERT_TRUE(program.WaitUntil([&] {
    return (std::strtoull(program.Status("SigCgt").c_str(), nullptr, 16) &
            (1ull << (SIGTERM - 1))) != 0;
  }));
  ASSERT_TRUE(program.Signal(SIGTERM));
  EXPECT_EQ(program.WaitForExit(2s), 143);
}

INSTANTIATE_TEST_SUITE_P(Executable, ClosedAtStart,
                         ::testing::Values(ClosedCase{"Stdin", {0}}, ClosedCase{"Stdout", {1}},
                                           ClosedCase{"Stderr", {2}},
                                           ClosedCase{"AllThree", {0, 1, 2}}),
                         [](const auto& p) { return std::string(p.param.name); });

// `--midi-in - <&-`: standard input is /dev/null, an input that has ended at once.
TEST(ClosedAtStart, StandardInputClosedIsAnEmptyInput) {
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ChildProcess program({kBinary, "--dump", "--midi-in", "-"},
                       {.Stdin = ChildProcess::kClosed, .Stdout = devNull, .Stderr = devNull});
  ::close(devNull);
  EXPECT_EQ(program.WaitForExit(5s), 0);
}

// Waits until the program has its MIDI input (a FIFO) open: the interface is chosen then.
bool WaitForInputOpen(ChildProcess& program, const std::string& fifo) {
  return program.WaitUntil([&] {
    for (int fd = 3; fd < 16; ++fd) {
      if (program.Descriptor(fd) == fifo) return true;
    }
    return false;
  });
}

// Once the interface is chosen no capability is left, and none can be gained through an exec.
void ExpectNoCapabilities(const ChildProcess& program, bool bounding) {
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
    EXPECT_EQ(program.Status(set), "0000000000000000") << set;
  }
  if (bounding) {
    EXPECT_EQ(program.Status("CapBnd"), "0000000000000000");
  }
  EXPECT_EQ(program.Status("NoNewPrivs"), "1");
}

// As root, the program may empty its bounding set too.
TEST(Capabilities, RootKeepsNoneOnceTheInterfaceIsChosen) {
  VARNELODIUM_NEEDS_ROOT("runs the program as root");
  TempDir dir;
  const std::string fifo = dir.File("midi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ChildProcess program({kBinary, "--dump", "--midi-in", fifo},
                       {.Stdin = devNull, .Stdout = devNull, .Stderr = devNull});
  ::close(devNull);
  ASSERT_TRUE(WaitForInputOpen(program, fifo));
  ExpectNoCapabilities(program, true);
}

// A copy of the program with the CAP_SYS_RAWIO file capability (the alternative to sudo) run by
// an ordinary user: the emulation needs no port access, and the capability is gone.
TEST(Capabilities, AFileCapabilityIsGivenUpOnceTheInterfaceIsChosen) {
  VARNELODIUM_NEEDS_ROOT("gives a copy of the program a file capability, as root");
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string copy = dir.File("varnelodium");
  std::filesystem::copy_file(kBinary, copy);
  int status = -1;
  testing::RunCommand("setcap cap_sys_rawio+ep " + testing::ShellQuote(copy), &status);
  ASSERT_EQ(status, 0) << "setcap (libcap2-bin) failed";
  ASSERT_NE(testing::RunCommand("getcap " + testing::ShellQuote(copy)).find("cap_sys_rawio"),
            std::string::npos);
  const std::string fifo = dir.File("midi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ChildProcess program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        copy, "--dump", "--midi-in", fifo},
                       {.Stdin = devNull, .Stdout = devNull, .Stderr = devNull});
  ::close(devNull);
  ASSERT_TRUE(WaitForInputOpen(program, fifo));
  EXPECT_EQ(program.Status("Uid"), "65534\t65534\t65534\t65534");
  ExpectNoCapabilities(program, false);
}

// Started as sudo starts it by a root in groups 0 and 4 (root, adm): once the interface is
// chosen it is the invoking user with that user's own groups, neither of root's among them.
TEST(SudoStart, KeepsNoneOfRootsGroups) {
  VARNELODIUM_NEEDS_ROOT("the program is started as sudo would start it: run as root");
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string fifo = dir.File("midi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ChildProcess program({"/usr/bin/setpriv", "--groups=0,4", "/usr/bin/env", "SUDO_UID=65534",
                        "SUDO_GID=65534", kBinary, "--dump", "--midi-in", fifo},
                       {.Stdin = devNull, .Stdout = devNull, .Stderr = devNull});
  ::close(devNull);
  ASSERT_TRUE(WaitForInputOpen(program, fifo));
  EXPECT_EQ(program.Status("Uid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(program.Status("Gid"), "65534\t65534\t65534\t65534");
  const std::string groups = " " + program.Status("Groups") + " ";
  EXPECT_EQ(groups.find(" 0 "), std::string::npos) << groups;
  EXPECT_EQ(groups.find(" 4 "), std::string::npos) << groups;
  ExpectNoCapabilities(program, true);
}

// A place for a set-user-ID copy of the program: the temporary directory, or the build's where
// that is on a nosuid mount, whose set-ID bits the kernel ignores. Empty when both are.
std::string SetIdPlace() {
  for (const std::filesystem::path& place :
       {std::filesystem::temp_directory_path(), std::filesystem::path(kBinary).parent_path()}) {
    struct statvfs info {};
    if (::statvfs(place.c_str(), &info) == 0 && (info.f_flag & ST_NOSUID) == 0) {
      return place.string();
    }
  }
  return {};
}

// A copy of the program installed set-user-ID or set-group-ID root, started by an ordinary user
// with no groups: once the interface is chosen it is that user and group alone, so a file only
// root (or group root) may write, or a directory only they may create in, stays out of reach.
struct SetIdCase {
  const char* name;
  mode_t mode;
};

void PrintTo(const SetIdCase& c, std::ostream* out) {
  *out << c.name;
}

class SetIdInstall : public ::testing::TestWithParam<SetIdCase> {};

TEST_P(SetIdInstall, GoesBackToTheRealUserAndGroup) {
  VARNELODIUM_NEEDS_ROOT("installs a copy of the program set-ID root, as root");
  const std::string place = SetIdPlace();
  ASSERT_FALSE(place.empty()) << "no directory for a set-ID copy that is not on a nosuid mount";
  TempDir dir(place);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string copy = dir.File("varnelodium");
  std::filesystem::copy_file(kBinary, copy);
  ASSERT_EQ(::chown(copy.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(copy.c_str(), GetParam().mode), 0);
  // Writable by root and group root only.
  const std::string kept = dir.File("kept.raw");
  testing::WriteFile(kept, "kept");
  ASSERT_EQ(::chmod(kept.c_str(), 0664), 0);
  const std::string locked = dir.File("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0770), 0);
  const std::string input = dir.File("input.raw");
  testing::WriteFile(input, "\xF8");
  ASSERT_EQ(::chmod(input.c_str(), 0644), 0);
  const std::string asUser = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                             testing::ShellQuote(copy) + " --dump --midi-in " +
                             testing::ShellQuote(input) + " --record ";
  for (const std::string& record : {kept + " --force", locked + "/new.raw"}) {
    int status = -1;
    const std::string output = testing::RunCommand(asUser + record + " 2>&1", &status);
    EXPECT_EQ(status, 1) << record << ": " << output;
    EXPECT_NE(output.find("Permission denied"), std::string::npos) << record << ": " << output;
  }
  EXPECT_EQ(testing::ReadFile(kept), "kept");
  EXPECT_FALSE(std::filesystem::exists(locked + "/new.raw"));

  const std::string fifo = dir.File("midi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ChildProcess program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        copy, "--dump", "--midi-in", fifo},
                       {.Stdin = devNull, .Stdout = devNull, .Stderr = devNull});
  ::close(devNull);
  ASSERT_TRUE(WaitForInputOpen(program, fifo));
  EXPECT_EQ(program.Status("Uid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(program.Status("Gid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(program.Status("Groups"), "");
  ExpectNoCapabilities(program, false);
}

INSTANTIATE_TEST_SUITE_P(Executable, SetIdInstall,
                         ::testing::Values(SetIdCase{"SetUserId", 04755},
                                           SetIdCase{"SetGroupId", 02755},
                                           SetIdCase{"Both", 06755}),
                         [](const auto& p) { return std::string(p.param.name); });

// Whether this machine lists an MPU-401 (the kernel's ports of one, a Plug and Play device).
bool MachineListsAnMpu401() {
  std::string listed =
      testing::RunCommand("cat /proc/ioports /sys/bus/pnp/devices/*/id 2>/dev/null | tr A-Z a-z");
  return listed.find("mpu401") != std::string::npos || listed.find("pnpb006") != std::string::npos;
}

// Started with nothing at all: the screen says there is no input (or which port to connect to)
// and what to do, and the start-up line left on the terminal is a short one, advising sudo only
// where the machine lists an MPU-401 that it would reach.
TEST(StartedBare, SaysOnTheScreenWhatToDoAboutTheInput) {
  testing::TmuxSession pane(kBinary);
  ASSERT_TRUE(pane.WaitForScreen([](const std::vector<std::string>& rows) {
    return rows[23].find("Metro") != std::string::npos &&
           (!rows[24].empty() || testing::Join(rows).find("aconnect -l") != std::string::npos);
  })) << testing::Join(pane.Screen());
  const std::string menu = testing::Join(pane.Screen());
  const bool sequencer = menu.find("aconnect 20:0") != std::string::npos;
  if (!sequencer) {
    EXPECT_NE(pane.Screen()[24].find("No MIDI input"), std::string::npos) << menu;
    EXPECT_NE(menu.find("varnelodium --list"), std::string::npos) << menu;
    EXPECT_NE(menu.find("varnelodium --midi-in"), std::string::npos) << menu;
  }
  pane.SendKeys("v");
  ASSERT_TRUE(pane.WaitForScreen([sequencer](const std::vector<std::string>& rows) {
    return rows[23].find("File") != std::string::npos &&
           rows[24].find(sequencer ? "connect a port to" : "No MIDI input") != std::string::npos;
  })) << testing::Join(pane.Screen());
  pane.SendKeys("q");
  ASSERT_TRUE(pane.WaitForText("Metro"));
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForExit(), 0);
  std::string line;
  for (const std::string& row : pane.Screen()) {
    if (row.starts_with("[exit")) break;
    if (row.starts_with("varnelodium: interface:") || !line.empty()) line += row;
  }
  EXPECT_LE(line.size(), 320u) << line;
  EXPECT_NE(line.find(sequencer ? "aconnect" : "varnelodium --list"), std::string::npos) << line;
  EXPECT_EQ(line.find("sudo") != std::string::npos, MachineListsAnMpu401()) << line;
}

// The screen's terminal named as the MIDI input, in each way it can be named: refused before the
// screen is taken over, since the keys would go to the MIDI reader.
struct TerminalInputCase {
  const char* name;
  const char* input;  // a shell word, expanded in the pane
};

void PrintTo(const TerminalInputCase& c, std::ostream* out) {
  *out << c.name;
}

class TerminalAsMidiInput : public ::testing::TestWithParam<TerminalInputCase> {};

TEST_P(TerminalAsMidiInput, IsRefusedWhileTheScreenUsesIt) {
  testing::TmuxSession pane(kBinary + " --midi-in " + GetParam().input);
  EXPECT_EQ(pane.WaitForExit(), 1) << testing::Join(pane.Screen());
  // The message as it wraps on the screen, read without its blanks.
  EXPECT_TRUE(pane.WaitForScreen([](const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
      for (const char c : row) {
        if (c != ' ') text += c;
      }
    }
    return text.find("istheterminalthescreentakesitskeysfrom") != std::string::npos;
  })) << testing::Join(pane.Screen());
  EXPECT_EQ(pane.PaneFormat("#{alternate_on}"), "0");
}

INSTANTIATE_TEST_SUITE_P(Executable, TerminalAsMidiInput,
                         ::testing::Values(TerminalInputCase{"StandardInput", "-"},
                                           TerminalInputCase{"DevTty", "/dev/tty"},
                                           TerminalInputCase{"ItsDevice", "\"$(tty)\""}),
                         [](const auto& p) { return std::string(p.param.name); });

// --dump has no screen: it reads the terminal as its MIDI input, and a Ctrl+C there ends it.
TEST(TerminalAsMidiInput, IsReadByDump) {
  testing::TmuxSession pane(kBinary + " --dump --midi-in -");
  ASSERT_TRUE(pane.WaitForText("MIDI input: standard input")) << testing::Join(pane.Screen());
  pane.SendKeys("C-c");
  EXPECT_EQ(pane.WaitForExit(), 130) << testing::Join(pane.Screen());
}

}  // namespace
}  // namespace varnelodium
