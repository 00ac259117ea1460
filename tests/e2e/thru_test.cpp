// --thru through the real executable: a port that is also an input is refused, and with the
// monitor on the screen every byte still goes on at once.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "e2e/monitor_pane.h"
#include "support/child_process.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

using testing::kBinary;

struct LoopCase {
  const char* Name;
  const char* Inputs;  // the arguments that name the inputs; LOOP is the FIFO's path
  const char* Thru;    // --thru's value
  bool StdinIsTheFifo;
};

void PrintTo(const LoopCase& c, std::ostream* out) {
  *out << c.Name;
}

std::string WithLoop(std::string text, const std::string& loop) {
  for (std::size_t at; (at = text.find("LOOP")) != std::string::npos;) text.replace(at, 4, loop);
  return text;
}

class ThruThatIsAnInput : public ::testing::TestWithParam<LoopCase> {};

// Whatever passes on would come in again without end: refused at start, before a byte is read,
// with a usage error's status. A byte waits in the FIFO, so that a program that took it would go
// round.
TEST_P(ThruThatIsAnInput, IsRefusedAtStart) {
  const LoopCase& c = GetParam();
  TempDir dir;
  const std::string loop = dir / "loop.fifo";
  ASSERT_EQ(::mkfifo(loop.c_str(), 0600), 0);
  WriteFile(dir / "song.raw", "\x90\x3C\x40");
  const int held = ::open(loop.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::write(held, "\x90\x3C\x40", 3), 3);
  int status = -1;
  const std::string output = RunCommand(
      "cd " + ShellQuote(dir.Path()) + " && timeout 10 " + kBinary + " -q --dump " +
          WithLoop(c.Inputs, ShellQuote(loop)) + " --thru " + WithLoop(c.Thru, ShellQuote(loop)) +
          (c.StdinIsTheFifo ? " <" + ShellQuote(loop) : std::string(" </dev/null")) +
          " 2>&1 >/dev/null",
      &status);
  ::close(held);
  EXPECT_EQ(status, 2) << output;
  EXPECT_NE(output.find("is the MIDI input "), std::string::npos) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThruThatIsAnInput,
    ::testing::Values(LoopCase{"TheSamePath", "--midi-in LOOP", "LOOP", false},
                      LoopCase{"AnotherPathToIt", "--midi-in LOOP", "./loop.fifo", false},
                      LoopCase{"OneOfSeveralInputs", "--midi-in song.raw,LOOP", "loop.fifo", false},
                      LoopCase{"StandardInput", "--midi-in -", "LOOP", true},
                      LoopCase{"StandardInputOfDump", "", "LOOP", true}),
    [](const ::testing::TestParamInfo<LoopCase>& caseInfo) {
      return std::string(caseInfo.param.Name);
    });

// The program's own terminal is no MIDI port: raw mode and MIDI bytes would leave it unreadable.
// By its name, or by the device's.
TEST(ThruToTheProgramsTerminal, IsRefusedAtStart) {
  for (const std::string port : {"/dev/tty", "\"$(tty)\""}) {
    testing::TmuxSession pane(kBinary + " -q --midi-in demo --thru " + port);
    EXPECT_EQ(pane.WaitForExit(), 1) << port;
    EXPECT_TRUE(pane.WaitForText("is the terminal the program runs on")) << port;
  }
}

// The time from a note written into the input FIFO to its arrival at the thru FIFO, `count` times,
// each once the one before has come: in microseconds, sorted.
std::vector<long> ThruLatencies(const std::function<bool(const std::string&)>& send, int thru,
                                int count) {
  std::vector<long> latencies;
  for (int k = 0; k < count; ++k) {
    const std::string note{'\x90', static_cast<char>(k % 128), '\x40'};
    const auto sent = std::chrono::steady_clock::now();
    if (!send(note)) break;
    std::size_t got = 0;
    pollfd entry{thru, POLLIN, 0};
    while (got < note.size() && ::poll(&entry, 1, 5000) == 1) {
      char buffer[16];
      const ssize_t read = ::read(thru, buffer, sizeof buffer);
      if (read <= 0) break;
      got += static_cast<std::size_t>(read);
    }
    if (got < note.size()) break;
    latencies.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - sent)
                                              .count()));
  }
  std::sort(latencies.begin(), latencies.end());
  return latencies;
}

long Percentile(const std::vector<long>& sorted, int percent) {
  return sorted[(sorted.size() - 1) * static_cast<std::size_t>(percent) / 100];
}

// With the monitor open, the screen drawn at frame pace and a line for every byte, the input is
// still taken as it arrives: a note goes on within a few milliseconds, not at the next frame
// (18 ms apart). The floor is the same program without a screen (--dump), measured alike.
TEST(ThruWithTheScreen, PassesEachNoteOnAtOnce) {
  constexpr int kNotes = 300;
  TempDir dir;
  const std::string out = dir / "synth.fifo";
  ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
  const int thru = ::open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(thru, 0);

  std::vector<long> floor;
  {
    const std::string in = dir / "dump.fifo";
    ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    testing::ChildProcess dump({kBinary, "-q", "--dump", "--midi-in", in, "--thru", out},
                               {.Stdin = devNull, .Stdout = devNull});
    ::close(devNull);
    testing::FifoWriter writer(in);
    ASSERT_TRUE(writer.Ok());
    floor =
        ThruLatencies([&](const std::string& bytes) { return writer.Write(bytes); }, thru, kNotes);
  }
  ASSERT_EQ(floor.size(), static_cast<std::size_t>(kNotes));

  testing::MonitorPane monitor("--thru " + ShellQuote(out));
  ASSERT_TRUE(monitor.Ok());
  ASSERT_TRUE(monitor.EnterMonitor());
  const std::vector<long> screen =
      ThruLatencies([&](const std::string& bytes) { return monitor.Midi(bytes); }, thru, kNotes);
  ::close(thru);
  ASSERT_EQ(screen.size(), static_cast<std::size_t>(kNotes));
  EXPECT_TRUE(monitor.Pane().WaitForText("Note ON"));
  // Well under a frame at the median, and at 99% far below it however a busy machine delays the
  // program now and then (the same delays the floor sees).
  const std::string figures = "median " + std::to_string(Percentile(screen, 50)) + " us, 99% " +
                              std::to_string(Percentile(screen, 99)) + " us; without the screen " +
                              std::to_string(Percentile(floor, 50)) + " us, 99% " +
                              std::to_string(Percentile(floor, 99)) + " us";
  EXPECT_LE(Percentile(screen, 50), std::max(2000L, 4 * Percentile(floor, 50))) << figures;
  EXPECT_LE(Percentile(screen, 99), std::max(6000L, 3 * Percentile(floor, 99))) << figures;
  RecordProperty("median_us", static_cast<int>(Percentile(screen, 50)));
  RecordProperty("p99_us", static_cast<int>(Percentile(screen, 99)));
  RecordProperty("floor_p99_us", static_cast<int>(Percentile(floor, 99)));
}

}  // namespace
}  // namespace varnelodium
