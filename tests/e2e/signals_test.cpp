// Terminating signals through the real executable, in the states that would hold a program that
// looked for them only between whole messages or writes: inside a System Exclusive message that
// never ends (in --dump and on the screen), and in --dump blocked on an output that nobody reads.
// The program is to end within 100 ms; the bound below is generous, and far below the time such
// a program stays in those states.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/monitor_pane.h"
#include "support/child_process.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

using testing::kBinary;
constexpr auto kSignalBound = 1000ms;

struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int Read() const { return fds[0]; }
  int Write() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

// A System Exclusive message that never ends: its status, a maker's id, then zeros for ever.
ChildProcess EndlessExclusive(int out) {
  return ChildProcess({"/bin/sh", "-c", "printf '\\360\\101'; exec cat /dev/zero"},
                      {.Stdout = out});
}

// How many bytes the child has read so far.
long long BytesRead(const ChildProcess& child) {
  const std::string io = testing::ReadFile("/proc/" + std::to_string(child.Pid()) + "/io");
  const auto at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::atoll(io.c_str() + at + 7);
}

// The pending-signal masks of the child, both of its own and of its process.
bool Pending(const ChildProcess& child, int number) {
  const unsigned long long bit = 1ull << (number - 1);
  return (std::strtoull(child.Status("SigPnd").c_str(), nullptr, 16) & bit) != 0 ||
         (std::strtoull(child.Status("ShdPnd").c_str(), nullptr, 16) & bit) != 0;
}

// How long a child has been kept from running so far, runnable while the processors were busy
// with others, by the kernel's count; it is there until the child is reaped.
std::chrono::nanoseconds TimeKeptWaiting(const ChildProcess& child) {
  long long cpu = 0;
  long long waiting = 0;
  std::istringstream(testing::ReadFile("/proc/" + std::to_string(child.Pid()) + "/schedstat")) >>
      cpu >> waiting;
  return std::chrono::nanoseconds(waiting);
}

constexpr auto kHangBound = 10s;

enum class DumpState { Streaming, BlockedOnOutput };

struct DumpSignalCase {
  const char* name;
  DumpState state;
  int number;
};

void PrintTo(const DumpSignalCase& c, std::ostream* out) {
  *out << c.name;
}

class DumpUnderSignal : public ::testing::TestWithParam<DumpSignalCase> {};

TEST_P(DumpUnderSignal, EndsAtOnceWithTheSignalsStatus) {
  const DumpSignalCase& c = GetParam();
  Pipe input;
  Pipe output;
  ChildProcess sender = EndlessExclusive(input.Write());
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const bool blocked = c.state == DumpState::BlockedOnOutput;
  ChildProcess program({kBinary, "--dump", "--midi-in", "-"},
                       {.Stdin = input.Read(), .Stdout = output.Write(), .Stderr = devNull});
  // Streaming, the output is taken as fast as it comes.
  std::optional<ChildProcess> reader;
  if (!blocked)
    reader.emplace(std::vector<std::string>{"/bin/cat"},
                   ChildProcess::Options{.Stdin = output.Read(), .Stdout = devNull});
  ::close(devNull);
  input.CloseRead();
  input.CloseWrite();
  output.CloseWrite();
  if (blocked) {
    // Blocked once the pipe is full: asleep in a write to standard output, with the rest of what
    // the program has unwritten.
    ASSERT_TRUE(program.WaitUntil([&] {
      const std::string call =
          testing::ReadFile("/proc/" + std::to_string(program.Pid()) + "/syscall");
      return call.starts_with("1 0x1 ") && program.Status("State").starts_with("S");
    }));
  } else {
    ASSERT_TRUE(program.WaitUntil([&] { return BytesRead(program) > (4 << 20); }));
  }
  // It ends at once: the time from the signal to its end, less the time the machine's load kept
  // it from running, stays within the bound; the wait for the end only stops a program that
  // hangs.
  const std::chrono::nanoseconds keptBefore = TimeKeptWaiting(program);
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_TRUE(program.Signal(c.number));
  ASSERT_TRUE(program.WaitForEnd(kHangBound));
  const auto took =
      std::chrono::steady_clock::now() - signalled - (TimeKeptWaiting(program) - keptBefore);
  EXPECT_LT(took, kSignalBound);
  EXPECT_EQ(program.WaitForExit(0ms), 128 + c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Executable, DumpUnderSignal,
    ::testing::Values(
        DumpSignalCase{"SigintInsideAnEndlessMessage", DumpState::Streaming, SIGINT},
        DumpSignalCase{"SigtermInsideAnEndlessMessage", DumpState::Streaming, SIGTERM},
        DumpSignalCase{"SigquitInsideAnEndlessMessage", DumpState::Streaming, SIGQUIT},
        DumpSignalCase{"SigintBlockedOnOutput", DumpState::BlockedOnOutput, SIGINT},
        DumpSignalCase{"SigtermBlockedOnOutput", DumpState::BlockedOnOutput, SIGTERM},
        DumpSignalCase{"SigquitBlockedOnOutput", DumpState::BlockedOnOutput, SIGQUIT}),
    [](const auto& p) { return std::string(p.param.name); });

// `| head -3` inside a message that never ends: the reader's going is seen between the bytes,
// and the program ends as a pipe's writer does.
TEST(DumpOutput, AReaderThatGoesInsideAnEndlessMessageEndsTheRun) {
  Pipe input;
  Pipe output;
  ChildProcess sender = EndlessExclusive(input.Write());
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ChildProcess program({kBinary, "--dump", "--midi-in", "-"},
                       {.Stdin = input.Read(), .Stdout = output.Write(), .Stderr = devNull});
  ::close(devNull);
  input.CloseRead();
  input.CloseWrite();
  output.CloseWrite();
  // The first three lines, however the program's writes split them (the first two may go out
  // alone, before a wait for the rest of the input).
  char first[3 * 42] = {};
  std::size_t got = 0;
  while (got < sizeof first) {
    const ssize_t count = ::read(output.Read(), first + got, sizeof first - got);
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  ASSERT_EQ(got, sizeof first);
  EXPECT_EQ(std::string(first, 41), "F0  240  System Exclusive                ");
  output.CloseRead();
  EXPECT_EQ(program.WaitForExit(kSignalBound), 141);
}

// A signal that was ignored when the program started stays ignored (nohup, a background job);
// the others still end it.
struct IgnoredCase {
  const char* name;
  int ignored;
  int ending;
};

void PrintTo(const IgnoredCase& c, std::ostream* out) {
  *out << c.name;
}

class IgnoredAtStart : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredAtStart, StaysIgnored) {
  const IgnoredCase& c = GetParam();
  Pipe input;
  ChildProcess sender = EndlessExclusive(input.Write());
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ChildProcess program(
      {kBinary, "--dump", "--midi-in", "-"},
      {.Stdin = input.Read(), .Stdout = devNull, .Stderr = devNull, .IgnoredSignals = {c.ignored}});
  ::close(devNull);
  input.CloseRead();
  input.CloseWrite();
  ASSERT_TRUE(program.WaitUntil([&] { return BytesRead(program) > (1 << 20); }));
  ASSERT_TRUE(program.Signal(c.ignored));
  // Taken (or thrown away) before the next one is sent, so that the first to arrive decides.
  ASSERT_TRUE(program.WaitUntil([&] { return !Pending(program, c.ignored); }));
  ASSERT_TRUE(program.Signal(c.ending));
  EXPECT_EQ(program.WaitForExit(kSignalBound), 128 + c.ending);
}

INSTANTIATE_TEST_SUITE_P(Executable, IgnoredAtStart,
                         ::testing::Values(IgnoredCase{"Sighup", SIGHUP, SIGTERM},
                                           IgnoredCase{"Sigint", SIGINT, SIGTERM},
                                           IgnoredCase{"Sigquit", SIGQUIT, SIGTERM},
                                           IgnoredCase{"Sigterm", SIGTERM, SIGINT}),
                         [](const auto& p) { return std::string(p.param.name); });

// On the screen, an endless message is drawn as it comes (a frame every few milliseconds), and a
// signal ends the program inside it with the terminal restored.
TEST(ScreenUnderSignal, AnEndlessMessageIsDrawnAndASignalEndsIt) {
  testing::MonitorPane monitor;
  ASSERT_TRUE(monitor.Ok());
  ASSERT_TRUE(monitor.EnterMonitor());
  ASSERT_TRUE(monitor.Midi("\xF0\x41"));
  const int fifo = ::open(monitor.Fifo().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  ChildProcess zeros({"/bin/cat", "/dev/zero"}, {.Stdout = fifo});
  ::close(fifo);
  ASSERT_TRUE(monitor.Pane().WaitForScreen([](const std::vector<std::string>& rows) {
    return rows[21] == "  0    0   Data" && rows[22] == "  0    0   Data";
  })) << testing::Join(monitor.Pane().Screen());
  const int pid = monitor.Pane().ProgramPid();
  ASSERT_GT(pid, 1);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(monitor.Pane().WaitForExit(kSignalBound), 143);
  EXPECT_EQ(monitor.Pane().PaneFormat("#{alternate_on}#{cursor_flag}"), "01");
}

// A printer that takes nothing (a FIFO whose reader never reads) may hold a line for seconds
// before it counts as not ready; a signal ends that wait at once.
TEST(ScreenUnderSignal, ABusyPrinterDoesNotHoldASignal) {
  testing::MonitorPane monitor;
  ASSERT_TRUE(monitor.Ok());
  std::filesystem::remove(monitor.Printer());
  ASSERT_EQ(::mkfifo(monitor.Printer().c_str(), 0600), 0);
  const int reader = ::open(monitor.Printer().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(monitor.EnterMonitor());
  monitor.Pane().SendKeys("p");
  ASSERT_TRUE(monitor.Pane().WaitForScreen([&](const auto&) {
    return monitor.Pane().RowWithColours(24).find("\x1b[40m Print") != std::string::npos;
  }));
  // More printed lines than the FIFO holds.
  ASSERT_TRUE(monitor.Midi(std::string(4000, '\xF8')));
  const int pid = monitor.Pane().ProgramPid();
  ASSERT_GT(pid, 1);
  // Waiting for the printer: in poll(2), where the idle wait is in ppoll(2).
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!testing::ReadFile("/proc/" + std::to_string(pid) + "/syscall").starts_with("7 ")) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the printer never held a line";
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(monitor.Pane().WaitForExit(kSignalBound), 143);
  ::close(reader);
}

}  // namespace
}  // namespace varnelodium
