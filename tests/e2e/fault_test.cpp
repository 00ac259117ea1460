// Faults end to end: the real executable in a real terminal (a tmux pane) meets terminating
// signals, a MIDI input that vanishes inside a message, a disk that fills up and a printer that
// fails; and the interface is seen to leave UART mode when a signal ends the program.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "control/event_loop.h"
#include "control/program_state.h"
#include "control/run.h"
#include "control/signals.h"
#include "control/startup.h"
#include "control/system_clock.h"
#include "driver/emulation/emulated_mpu401.h"
#include "driver/emulation/memory_source.h"
#include "midi/smf_fixture.h"
#include "monitor/screen_sink.h"
#include "support/fake_input.h"
#include "support/fifo_writer.h"
#include "support/program.h"
#include "support/recording_ports.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using namespace std::chrono_literals;
using testing::FifoWriter;
using testing::ReadFile;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;
using testing::TmuxSession;

using testing::kBinary;
constexpr std::size_t kHeaderBytes = 51;
constexpr std::size_t kLineBytes = 43;

std::string FullLine(std::string text) {
  text.resize(41, ' ');
  return text;
}

// What --dump of the real executable makes of `bytes`: the event lines, without line ends.
std::vector<std::string> DumpLines(const TempDir& dir, const std::string& bytes) {
  const std::string file = dir.File("dumped.bin");
  testing::WriteFile(file, bytes);
  std::istringstream out(RunCommand(kBinary + " --dump --midi-in " + ShellQuote(file)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// The event lines of a log file: a 51-byte header and then 43-byte lines, which must end in
// CR LF. Anything else in the file fails the test.
std::vector<std::string> LoggedLines(const std::string& log) {
  std::vector<std::string> lines;
  EXPECT_GE(log.size(), kHeaderBytes);
  if (log.size() < kHeaderBytes) return lines;
  EXPECT_EQ(log.substr(0, 3), " \r\n");
  EXPECT_EQ(log.substr(25, 26), "\r\n----------------------\r\n");
  EXPECT_EQ((log.size() - kHeaderBytes) % kLineBytes, 0u) << "a part of a line in the log";
  for (std::size_t at = kHeaderBytes; at + kLineBytes <= log.size(); at += kLineBytes) {
    EXPECT_EQ(log.substr(at + 41, 2), "\r\n");
    lines.push_back(log.substr(at, 41));
  }
  return lines;
}

// Varied traffic: notes with and without running status, controllers, program changes, pitch
// bend, clocks and a System Exclusive message; more lines than the event region holds.
std::string MixedTraffic() {
  std::string bytes;
  for (int i = 0; i < 12; ++i) {
    const char channel = static_cast<char>(i % 16);
    bytes += {static_cast<char>(0x90 | channel), static_cast<char>(60 + i), 0x40};
    bytes += {static_cast<char>(62 + i), 0x00};  // running status
    bytes += {static_cast<char>(0xB0 | channel), 0x07, static_cast<char>(i * 10)};
    bytes += {static_cast<char>(0xC0 | channel), static_cast<char>(i)};
    bytes += {static_cast<char>(0xE0 | channel), 0x00, 0x40};
    bytes += '\xF8';
  }
  bytes += std::string("\xF0\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7", 11);
  bytes += '\xFC';
  return bytes;
}

// The terminal as it was before the program: main screen, cursor shown, no mouse reporting.
void ExpectTerminalRestored(TmuxSession& pane) {
  EXPECT_EQ(pane.PaneFormat("#{alternate_on}#{cursor_flag}"), "01");
  EXPECT_EQ(pane.PaneFormat("#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}"), "000");
}

// Waits until `path` exists; the time it was seen, or nothing after ten seconds.
std::optional<std::chrono::steady_clock::time_point> WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// Waits until the file at `path` holds a whole line.
bool WaitForLine(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFile(path).ends_with('\n')) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The monitor in a pane, reading a FIFO, with the log file in the test's directory.
class MonitorInAPane : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }
  // Starts `command` in the pane and goes into the monitor with File on.
  void StartLogging(const std::string& command) {
    TmuxSession::Options options;
    options.WorkingDirectory = dir.Path();
    pane.emplace(command, options);
    ASSERT_TRUE(pane->WaitForText("Metro")) << testing::Join(pane->Screen());
    writer = std::make_unique<FifoWriter>(fifo);
    ASSERT_TRUE(writer->Ok());
    pane->SendKeys("F1");
    ASSERT_TRUE(pane->WaitForText("File"));
    pane->SendKeys("F2");
    ASSERT_TRUE(Highlighted("File")) << pane->RowWithColours(24);
  }
  // Waits until the slot with `caption` is highlighted (normal colours in the reverse bar).
  bool Highlighted(const std::string& caption) {
    return pane->WaitForScreen([&](const auto&) {
      return pane->RowWithColours(24).find("\x1b[40m " + caption) != std::string::npos;
    });
  }
  // Waits until the event region shows the last lines of `lines`, newest on row 23.
  bool Shows(const std::vector<std::string>& lines) {
    return pane->WaitForScreen([&](const std::vector<std::string>& rows) {
      for (std::size_t k = 0; k < std::min<std::size_t>(lines.size(), 22); ++k) {
        const std::string& shown = rows[22 - k];
        std::string line = lines[lines.size() - 1 - k];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (shown != " " + line) return false;
      }
      return true;
    });
  }

  TempDir dir;
  std::string fifo = dir.File("midi");
  std::string log = dir.File("monitor.dat");
  std::optional<TmuxSession> pane;
  std::unique_ptr<FifoWriter> writer;
};

// A terminating signal while logging: every line shown is in the log, the exit status is 128 +
// the signal, and the terminal is restored where it is still there. The program runs under a
// shell that records its exit status, since a closed terminal takes the pane with it. A terminal
// that goes while its SIGHUP is ignored ends the run as the signal would.
struct SignalCase {
  const char* name;
  int number;
  enum { Kill, CtrlC, CtrlBackslash, ClosePane } way;
  const char* traps = "trap : HUP INT QUIT; ";
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.name;
}

class SignalWhileLogging : public MonitorInAPane,
                           public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalWhileLogging, KeepsEveryLineShownAndRestoresTheTerminal) {
  const SignalCase& c = GetParam();
  const std::string status = dir.File("status");
  StartLogging("sh -c " + ShellQuote(std::string(c.traps) + kBinary + " --midi-in " +
                                     ShellQuote(fifo) + "; echo $? > " + ShellQuote(status)));
  const std::string bytes = MixedTraffic();
  const std::vector<std::string> expected = DumpLines(dir, bytes);
  ASSERT_GT(expected.size(), 22u);
  ASSERT_TRUE(writer->Write(bytes));
  ASSERT_TRUE(Shows(expected)) << testing::Join(pane->Screen());

  switch (c.way) {
    case SignalCase::Kill: {
      // The pane runs the recording shell, and the shell the program.
      const int program = std::atoi(
          RunCommand("pgrep -P " + std::to_string(pane->ProgramPid()) + " | head -n 1").c_str());
      ASSERT_GT(program, 1);
      ASSERT_EQ(::kill(program, c.number), 0);
      break;
    }
    case SignalCase::CtrlC:
      pane->SendKeys("C-c");
      break;
    case SignalCase::CtrlBackslash:
      pane->SendKeys("C-\\\\");
      break;
    case SignalCase::ClosePane:
      pane.reset();  // the terminal goes: its processes get SIGHUP
      break;
  }
  ASSERT_TRUE(WaitForLine(status)) << "the program did not end";
  EXPECT_EQ(ReadFile(status), std::to_string(128 + c.number) + "\n");
  if (pane) {
    ASSERT_TRUE(pane->WaitForText("ended by SIG"));
    ExpectTerminalRestored(*pane);
  }
  EXPECT_EQ(LoggedLines(ReadFile(log)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SignalWhileLogging,
    ::testing::Values(SignalCase{"Sigterm", SIGTERM, SignalCase::Kill},
                      SignalCase{"SigintByCtrlC", SIGINT, SignalCase::CtrlC},
                      SignalCase{"SigquitByCtrlBackslash", SIGQUIT, SignalCase::CtrlBackslash},
                      SignalCase{"SighupByClosingThePane", SIGHUP, SignalCase::ClosePane},
                      // nohup's way: the hang-up stays ignored, and the
                      // end of the terminal itself ends the run.
                      SignalCase{"ClosedPaneWithSighupIgnored", SIGHUP, SignalCase::ClosePane,
                                 "trap '' HUP; trap : INT QUIT; "}),
    [](const auto& p) { return std::string(p.param.name); });

// A terminal input whose descriptor is always readable, so that the program's waits under the
// production clock return at once and the script moves on without pauses.
class PromptInput : public testing::FakeInput {
 public:
  PromptInput() {
    if (::pipe(ready_) != 0 || ::write(ready_[1], "x", 1) != 1) std::abort();
  }
  ~PromptInput() override {
    ::close(ready_[0]);
    ::close(ready_[1]);
  }
  int Descriptor() const override { return ready_[0]; }

 private:
  int ready_[2] = {-1, -1};
};

// The whole program in-process, under the production clock and the real signal handlers, until
// `number` arrives in the monitor with File on. Runs in a child process (a death test), so that
// the handlers and the signal stay there. Reports on standard error what became of the interface
// and ends with the program's exit status.
[[noreturn]] void RunMonitorUntil(int number) {
  InstallSignalHandlers();
  ProgramState state;
  SystemClock clock;
  EventLoop loop(state);
  auto memory = std::make_unique<MemorySource>(
      std::vector<std::uint8_t>{}, MemorySourceOptions{.EndWhenDrained = false, .Live = true});
  MemorySource& source = *memory;
  EmulatedMpu401 emulation(clock, std::move(memory));
  testing::RecordingPorts ports(emulation);
  PromptInput input;
  state.Io.Time = &clock;
  state.Io.Wait = &loop;
  state.Io.Input = &input;
  ConnectPlatform(state, &ports, &emulation);
  ScreenSink sink(state.Screen);
  state.Monitor.Out = &sink;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("varnelodium-signal-" + std::to_string(::getpid()));
  std::filesystem::create_directory(dir);
  state.Monitor.Log.Path = dir / "monitor.dat";
  bool uartBefore = false;
  const std::vector<std::uint8_t> note = {0x90, 0x3C, 0x40};
  input.Script = {
      testing::FKey(1),  // View
      testing::FKey(2),  // File on
      testing::Check([&] { source.Add(note, clock.Now()); }),
      testing::Pause{},
      testing::Pause{},
      testing::Check([&] {
        uartBefore = emulation.Model().InUartMode();
        ::kill(::getpid(), number);
      }),
  };
  ProgramEnd end = RunUntilEnd(state, [&state] { StartUp(state); });
  if (end.Text.empty()) end.Text = "not ended by the signal";
  std::fprintf(stderr, "%s; %s; last command %02X; log %zu bytes\n", end.Text.c_str(),
               uartBefore && !emulation.Model().InUartMode() ? "out of UART mode" : "UART mode?",
               ports.Commands.empty() ? 0 : ports.Commands.back(),
               ReadFile(state.Monitor.Log.Path).size());
  std::filesystem::remove_all(dir);
  std::_Exit(end.ExitStatus);
}

TEST(SignalInTheMonitor, TakesTheInterfaceOutOfUartModeAndStoresTheLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    // The reset is the last command, no acknowledge is awaited for it, and the log holds its
    // header and the three lines of the note.
    const std::string report = std::string("ended by SIG") + sigabbrev_np(number) +
                               "; out of UART mode; last command FF; log " +
                               std::to_string(kHeaderBytes + 3 * kLineBytes) + " bytes";
    EXPECT_EXIT(RunMonitorUntil(number), ::testing::ExitedWithCode(128 + number), report);
  }
}

// The writer of a FIFO goes away inside a message: the monitor shows what came, gives the rest
// up after the message bound (keys wait meanwhile, so File on takes effect only then) and goes on
// with the bytes of the next writer, still under running status.
TEST_F(MonitorInAPane, WriterVanishingInsideAMessageIsGivenUpAfterTheBound) {
  TmuxSession::Options options;
  options.WorkingDirectory = dir.Path();
  pane.emplace(kBinary + " --midi-in " + ShellQuote(fifo), options);
  ASSERT_TRUE(pane->WaitForText("Metro"));
  pane->SendKeys("F1");
  ASSERT_TRUE(pane->WaitForText("File"));
  // The program cannot read the note number before this.
  std::chrono::steady_clock::time_point written;
  {
    FifoWriter first(fifo);
    ASSERT_TRUE(first.Ok());
    written = std::chrono::steady_clock::now();
    ASSERT_TRUE(first.Write("\x90\x3C"));
  }
  ASSERT_TRUE(pane->WaitForText(" 3C   60   Note number"));
  pane->SendKeys("F2");
  const auto logging = WaitForFile(log);
  ASSERT_TRUE(logging) << "File on was never taken";
  EXPECT_GE(*logging - written, 990ms) << "the velocity was given up before the bound";
  EXPECT_EQ(pane->Screen()[22], " 3C   60   Note number");

  FifoWriter second(fifo);
  ASSERT_TRUE(second.Ok());
  ASSERT_TRUE(second.Write("\x40\x7F"));
  ASSERT_TRUE(pane->WaitForText(" 7F  127   Velocity"));
  const std::vector<std::string> screen = pane->Screen();
  EXPECT_EQ(screen[19], " 90  144  Note ON on Channel 1");
  EXPECT_EQ(screen[20], " 3C   60   Note number");
  EXPECT_EQ(screen[21], " 40   64   Note number");
  pane->SendKeys("F2");  // File off: the file is complete
  ASSERT_TRUE(pane->WaitForScreen(
      [&](const auto&) { return ReadFile(log).size() == kHeaderBytes + 2 * kLineBytes; }));
  EXPECT_EQ(LoggedLines(ReadFile(log)), (std::vector<std::string>{
                                            FullLine("40   64   Note number"),
                                            FullLine("7F  127   Velocity"),
                                        }));
  pane->SendKeys("F10");
  pane->SendKeys("q");
  EXPECT_EQ(pane->WaitForExit(), 0);
}

// --dump on a pipe that ends inside a message: the lines as far as it got, and exit status 0.
struct CutOffCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

void PrintTo(const CutOffCase& c, std::ostream* out) {
  *out << c.name;
}

class DumpOfACutOffPipe : public ::testing::TestWithParam<CutOffCase> {};

TEST_P(DumpOfACutOffPipe, ShowsTheMessageAsFarAsItGot) {
  const CutOffCase& c = GetParam();
  TempDir dir;
  testing::WriteFile(dir.File("bytes"), c.bytes);
  int status = -1;
  const std::string out = RunCommand(
      "cat " + ShellQuote(dir.File("bytes")) + " | " + kBinary + " --dump --midi-in - 2>/dev/null",
      &status);
  std::string expected;
  for (const std::string& line : c.lines) expected += FullLine(line) + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DumpOfACutOffPipe,
    ::testing::Values(
        CutOffCase{"NoteWithoutVelocity",
                   "\x90\x3C",
                   {"90  144  Note ON on Channel 1", "3C   60   Note number"}},
        CutOffCase{"StatusAlone", "\xB3", {"B3  179  Control Change on Channel 4"}},
        CutOffCase{"PitchWheelWithoutMsb",
                   std::string("\xE0\x00", 2),
                   {"E0  224  Pitch Wheel on Channel 1", " 0    0   Pitch value LSB"}},
        CutOffCase{"ExclusiveWithoutItsEnd",
                   "\xF0\x41\x10",
                   {"F0  240  System Exclusive", "41   65   Manufacturer's ID", "10   16   Data"}},
        CutOffCase{"SongPositionWithoutMsb",
                   std::string("\xF2\x00", 2),
                   {"F2  242  Song Position Pointer", " 0    0   LSB"}},
        CutOffCase{"RunningStatusWithoutItsSecondByte",
                   "\x90\x3C\x40\x3E",
                   {"90  144  Note ON on Channel 1", "3C   60   Note number", "40   64   Velocity",
                    "3E   62   Note number"}}),
    [](const auto& p) { return std::string(p.param.name); });

// File off stores the log on the disk before it closes it: under strace, whose -y names the file
// behind each descriptor, the last write to monitor.dat is followed by an fsync of that same
// descriptor, and only then by its close.
TEST_F(MonitorInAPane, FileOffStoresTheLogOnTheDiskBeforeClosingIt) {
  const std::string trace = dir.File("trace.txt");
  // LeakSanitizer cannot work under ptrace, so a sanitizer build runs here without it.
  StartLogging("strace -f -qq -y -s 0 -o " + ShellQuote(trace) +
               " -e trace=write,writev,pwrite64,fsync,fdatasync,close" +
               " env ASAN_OPTIONS=detect_leaks=0 " + kBinary + " --midi-in " + ShellQuote(fifo));
  ASSERT_TRUE(writer->Write("\xF8"));
  ASSERT_TRUE(pane->WaitForText("F8  248  Timing Clock")) << testing::Join(pane->Screen());
  pane->SendKeys("F2");  // File off
  ASSERT_TRUE(pane->WaitForScreen([&](const auto&) {
    return pane->RowWithColours(24).find("\x1b[40m File") == std::string::npos;
  })) << pane->RowWithColours(24);
  pane->SendKeys("F10");
  ASSERT_TRUE(pane->WaitForText("Metro"));
  pane->SendKeys("q");
  ASSERT_EQ(pane->WaitForExit(), 0) << testing::Join(pane->Screen());
  EXPECT_EQ(LoggedLines(ReadFile(log)),
            std::vector<std::string>{FullLine("F8  248  Timing Clock")});

  // The calls on the log's descriptor, in order: "write", "fsync" or "close", each with its result.
  std::vector<std::string> calls;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("/monitor.dat>") == std::string::npos) continue;
    for (const char* call : {"write", "writev", "pwrite64", "fsync", "fdatasync", "close"}) {
      if (line.find(std::string(" ") + call + "(") != std::string::npos) {
        calls.push_back(std::string(call) + line.substr(line.rfind(" = ")));
      }
    }
  }
  ASSERT_FALSE(calls.empty()) << "strace saw no call on " << log << ":\n" << ReadFile(trace);
  const auto lastWrite =
      std::find_if(calls.rbegin(), calls.rend(), [](const std::string& c) { return c[0] == 'w'; });
  ASSERT_NE(lastWrite, calls.rend()) << testing::Join(calls);
  const std::vector<std::string> after(lastWrite.base(), calls.end());
  EXPECT_EQ(after, (std::vector<std::string>{"fsync = 0", "close = 0"})) << testing::Join(calls);
}

// A sink that fails ends the program with its fixed text on standard error (still in the pane
// once the terminal is restored), exit status 1, and every line logged so far stored.
void ExpectFailureEnd(TmuxSession& pane, const std::string& text) {
  EXPECT_EQ(pane.WaitForExit(), 1) << testing::Join(pane.Screen());
  EXPECT_TRUE(pane.WaitForText("varnelodium: " + text)) << testing::Join(pane.Screen());
  ExpectTerminalRestored(pane);
}

TEST_F(MonitorInAPane, PrinterThatFailsEndsWithOutOfPaperAndTheLogComplete) {
  StartLogging(kBinary + " --midi-in " + ShellQuote(fifo) + " --printer /dev/full");
  pane->SendKeys("p");
  ASSERT_TRUE(Highlighted("Print")) << pane->RowWithColours(24);
  ASSERT_TRUE(writer->Write("\xF8"));
  ExpectFailureEnd(*pane, "Out of paper");
  EXPECT_EQ(LoggedLines(ReadFile(log)),
            std::vector<std::string>{FullLine("F8  248  Timing Clock")});
}

// The log file on a file system of 64 KiB that fills up: "Disk full", and the file holds the
// header and as many whole lines as fitted, in order. The program runs in a private mount
// namespace with the small file system as its working directory; the file is copied out of it
// before the namespace goes.
TEST_F(MonitorInAPane, DiskThatFillsUpEndsWithDiskFullAndTheLinesBeforeIntact) {
  const std::string disk = dir.File("disk");
  std::filesystem::create_directory(disk);
  const std::string mount = "mount -t tmpfs -o size=64k tmpfs " + ShellQuote(disk);
  int permitted = -1;
  RunCommand("unshare -m --propagation private sh -c " + ShellQuote(mount) + " 2>&1", &permitted);
  if (permitted != 0) GTEST_SKIP() << "unshare and mount are not permitted here";

  const std::string stored = dir.File("stored.dat");
  log = disk + "/monitor.dat";
  StartLogging("unshare -m --propagation private sh -c " +
               ShellQuote(mount + " && cd " + ShellQuote(disk) + " && " + kBinary + " --midi-in " +
                          ShellQuote(fifo) + "; s=$?; cp monitor.dat " + ShellQuote(stored) +
                          "; exit $s"));
  ASSERT_TRUE(writer->Write(std::string(2000, '\xF8')));  // 86,000 bytes of lines
  ExpectFailureEnd(*pane, "Disk full");
  const std::string file = ReadFile(stored);
  const std::vector<std::string> lines = LoggedLines(file);
  EXPECT_GT(file.size() + kLineBytes, 64u * 1024) << "the disk was not full";
  EXPECT_EQ(lines, std::vector<std::string>(lines.size(), FullLine("F8  248  Timing Clock")));
}

// A MIDI file whose fault lies past what is checked when it is opened (see LongSong): a bad
// event, or a track whose last event its chunk's end cuts off.
std::string AsText(const testing::Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

const std::string kLateBadEventFault =
    "track 1, byte " +
    std::to_string(
        testing::LongSongNoteAt(testing::kEarlyNotes, testing::kEarlyNotes + testing::kLateNotes) +
        1) +
    ": status byte 0xF4 cannot stand in a track (system messages go in escape events)";
const std::string kLateCutEventFault =
    "track 1, byte " +
    std::to_string(
        testing::LongSongNoteAt(testing::kEarlyNotes, testing::kEarlyNotes + testing::kLateNotes) +
        3) +
    ": the track ends inside a channel message";
const testing::Bytes kBadEventTail = {0x00, 0xF4};
const testing::Bytes kCutEventTail = {0x00, 0x90, 0x3C};

// The last line of a text.
std::string LastLine(std::string text) {
  while (text.ends_with('\n')) text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// --dump's output without the times of --format messages and json, which are the clock's.
std::string WithoutTimes(const std::string& out) {
  static const std::regex kTime(R"(^ *[0-9]+\.[0-9]+ |"time":[0-9.]+,)");
  std::string kept;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    kept += std::regex_replace(line, kTime, "") + "\n";
  return kept;
}

// --dump of such a file, in each format: every line or message before the fault, as the file
// that ends there gives them, then the message on standard error with the file and the place,
// and exit status 1.
struct LateDumpCase {
  const char* name;
  const char* format;
  testing::Bytes tail;
  std::string fault;
};

void PrintTo(const LateDumpCase& c, std::ostream* out) {
  *out << c.name;
}

class DumpOfALateFault : public ::testing::TestWithParam<LateDumpCase> {};

TEST_P(DumpOfALateFault, GivesEverythingBeforeItThenTheMessage) {
  const LateDumpCase& c = GetParam();
  TempDir dir;
  const std::string song = dir.File("late.mid");
  const std::string whole = dir.File("whole.mid");
  const std::string errors = dir.File("errors.txt");
  using testing::LongSong;
  testing::WriteFile(song, AsText(LongSong(testing::kEarlyNotes, testing::kLateNotes, c.tail)));
  testing::WriteFile(
      whole, AsText(LongSong(testing::kEarlyNotes, testing::kLateNotes, testing::kEndOfTrack)));
  const std::string dump = kBinary + " --dump --format " + c.format + " --midi-in ";
  const std::string expected = RunCommand(dump + ShellQuote(whole) + " 2>/dev/null");
  int status = -1;
  const std::string out = RunCommand(dump + ShellQuote(song) + " 2>" + ShellQuote(errors), &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(LastLine(ReadFile(errors)), "varnelodium: " + song + ": " + c.fault);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(WithoutTimes(out) == WithoutTimes(expected))
      << out.size() << " bytes out of " << expected.size() << "; the last line: " << LastLine(out);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DumpOfALateFault,
    ::testing::Values(
        LateDumpCase{"LinesBadEvent", "lines", kBadEventTail, kLateBadEventFault},
        LateDumpCase{"LinesCutEvent", "lines", kCutEventTail, kLateCutEventFault},
        LateDumpCase{"MessagesBadEvent", "messages", kBadEventTail, kLateBadEventFault},
        LateDumpCase{"MessagesCutEvent", "messages", kCutEventTail, kLateCutEventFault},
        LateDumpCase{"JsonBadEvent", "json", kBadEventTail, kLateBadEventFault},
        LateDumpCase{"JsonCutEvent", "json", kCutEventTail, kLateCutEventFault}),
    [](const auto& p) { return std::string(p.param.name); });

// Such a fault met while the monitor replays the file with File on and a record, or the file cut
// shorter from here while it plays (once its early notes are on the screen): the program ends
// with the message that names the file and the place, exit status 1 and the terminal restored;
// monitor.dat holds every line before the fault and the record every byte.
struct PlayedFaultCase {
  const char* name;
  testing::Bytes tail;
  std::size_t cut;    // the file is cut to this many bytes while it plays; 0: it is not
  std::size_t notes;  // the notes before the fault
  std::string fault;
};

void PrintTo(const PlayedFaultCase& c, std::ostream* out) {
  *out << c.name;
}

class FaultWhilePlaying : public MonitorInAPane,
                          public ::testing::WithParamInterface<PlayedFaultCase> {};

TEST_P(FaultWhilePlaying, EndsAfterEveryLineBeforeItWithTheTerminalRestored) {
  const PlayedFaultCase& c = GetParam();
  using testing::kEarlyNotes;
  using testing::LongSongWire;
  const std::string song = dir.File("late.mid");
  const std::string errors = dir.File("errors.txt");
  const std::string record = dir.File("take.raw");
  testing::WriteFile(song, AsText(testing::LongSong(kEarlyNotes, testing::kLateNotes, c.tail)));
  const std::vector<std::string> early = DumpLines(dir, AsText(LongSongWire(0, kEarlyNotes)));
  const std::vector<std::string> late = DumpLines(dir, AsText(LongSongWire(kEarlyNotes, c.notes)));
  TmuxSession::Options options;
  options.WorkingDirectory = dir.Path();
  pane.emplace(kBinary + " --midi-in " + ShellQuote(song) + " --record " + ShellQuote(record) +
                   " 2>" + ShellQuote(errors),
               options);
  ASSERT_TRUE(pane->WaitForText("Metro")) << testing::Join(pane->Screen());
  pane->SendKeys("F1");
  ASSERT_TRUE(pane->WaitForText("File"));
  pane->SendKeys("F2");
  ASSERT_TRUE(Highlighted("File")) << pane->RowWithColours(24);
  // The early notes have played; the late ones are due two seconds after them.
  ASSERT_TRUE(Shows(early)) << testing::Join(pane->Screen());
  if (c.cut != 0) {
    ASSERT_EQ(::truncate(song.c_str(), static_cast<off_t>(c.cut)), 0);
  }

  EXPECT_EQ(pane->WaitForExit(), 1) << testing::Join(pane->Screen());
  ExpectTerminalRestored(*pane);
  // The fault, then what the record holds.
  EXPECT_NE(
      ReadFile(errors).find("\nvarnelodium: " + song + ": " + c.fault + "\nvarnelodium: recorded "),
      std::string::npos)
      << ReadFile(errors);
  EXPECT_TRUE(ReadFile(record) == AsText(LongSongWire(0, c.notes)))
      << "a record of " << ReadFile(record).size() << " bytes";
  const std::vector<std::string> logged = LoggedLines(ReadFile(log));
  ASSERT_GE(logged.size(), late.size());
  EXPECT_TRUE(std::equal(late.rbegin(), late.rend(), logged.rbegin()))
      << "the last line logged: " << logged.back();
}

const std::size_t kPlayedCut = testing::LongSongNoteAt(testing::kEarlyNotes, 18000) + 3;

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultWhilePlaying,
    ::testing::Values(
        PlayedFaultCase{"BadEvent", kBadEventTail, 0, testing::kEarlyNotes + testing::kLateNotes,
                        kLateBadEventFault},
        PlayedFaultCase{"CutEvent", kCutEventTail, 0, testing::kEarlyNotes + testing::kLateNotes,
                        kLateCutEventFault},
        PlayedFaultCase{
            "FileShrinks", testing::kEndOfTrack, kPlayedCut, 18000,
            "track 1, byte " + std::to_string(kPlayedCut) +
                ": the file ends here: it has shrunk since it was opened (it held " +
                std::to_string(testing::LongSong(testing::kEarlyNotes, testing::kLateNotes,
                                                 testing::kEndOfTrack)
                                   .size()) +
                " bytes then)"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace varnelodium
