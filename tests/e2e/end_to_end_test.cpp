// The real executable in a real terminal (a tmux pane), driven as a user drives it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fifo_writer.h"
#include "support/program.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using namespace std::chrono_literals;
using testing::FifoWriter;
using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;
using testing::TmuxSession;

using testing::kBinary;
// Compared with the whole of row 1, so the leading blank counts.
const std::string kTitle = " Varnelodium 4.0  MPU Version 1.5 rev A";
// Ten slots of seven columns after a one-column margin, parted by U+2502, which is three bytes in
// UTF-8. Slot n starts at column 2 + 8(n - 1), so Quit, slot 10, covers columns 74 to 80. The text
// stops at "Quit" because the rows are compared without trailing blanks.
const std::string kMainMenuBar =
    "  View  \xe2\x94\x82       \xe2\x94\x82       \xe2\x94\x82       \xe2\x94\x82       "
    "\xe2\x94\x82"
    " Play  \xe2\x94\x82 Metro \xe2\x94\x82       \xe2\x94\x82       \xe2\x94\x82 Quit";

// Fills up with blanks to the fixed width of a stored line: "F8  248  Timing Clock" has 21
// characters and gets 20 blanks for a width of 41. A longer text would be cut.
std::string PaddedTo(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST(EndToEnd, TitleBarMenuAndQuit) {
  TmuxSession pane(kBinary + " --interface emulated");
  ASSERT_TRUE(pane.WaitForText("Varnelodium 4.0")) << "no title";
  // Title and menu bar may arrive in separate updates, so both are awaited before the screen is
  // captured.
  ASSERT_TRUE(pane.WaitForText("Quit"));
  const std::vector<std::string> screen = pane.Screen();
  ASSERT_EQ(screen.size(), 25u);
  EXPECT_EQ(screen[0], kTitle);
  EXPECT_EQ(screen[23], kMainMenuBar);
  // Row 1 is reverse video all the way across.
  EXPECT_NE(pane.RowWithColours(1).find("\x1b[47m"), std::string::npos) << pane.RowWithColours(1);
  // The program draws on the alternate screen with the cursor hidden; the same two flags must be
  // reversed after the exit.
  EXPECT_EQ(pane.PaneFormat("#{alternate_on}"), "1");
  EXPECT_EQ(pane.PaneFormat("#{cursor_flag}"), "0");

  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForExit(), 0);
  // The terminal is as it was: main screen, cursor shown, no mouse reporting.
  EXPECT_EQ(pane.PaneFormat("#{alternate_on}"), "0");
  EXPECT_EQ(pane.PaneFormat("#{cursor_flag}"), "1");
  EXPECT_EQ(pane.PaneFormat("#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}"), "000");
  for (const std::string& row : pane.Screen()) EXPECT_EQ(row.find("Varnelodium 4.0"), row.npos);
}

// The pane starts one row short. The message must name both the size needed and the present one,
// and the resize alone must bring up the normal screen, without a restart.
TEST(EndToEnd, SmallTerminalAsksToBeResized) {
  TmuxSession::Options options;
  options.Height = 24;
  TmuxSession pane(kBinary + " --interface emulated", options);
  ASSERT_TRUE(pane.WaitForText("80x25")) << testing::RunCommand("true");
  ASSERT_TRUE(pane.WaitForText("80x24"));
  pane.Resize(80, 25);
  ASSERT_TRUE(pane.WaitForText("Varnelodium 4.0"));
  EXPECT_EQ(pane.Screen()[0], kTitle);
  EXPECT_EQ(pane.Screen()[23], kMainMenuBar);
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForExit(), 0);
}

TEST(EndToEnd, TerminatingSignalsRestoreTheTerminal) {
  for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
    TmuxSession pane(kBinary + " --interface emulated");
    ASSERT_TRUE(pane.WaitForText("Quit"));
    const int pid = pane.ProgramPid();
    // kill() with 0 or -1 would reach whole groups of processes, and 1 is init, so a failed lookup
    // must stop here.
    ASSERT_GT(pid, 1);
    ASSERT_EQ(::kill(pid, number), 0);
    // The shell's convention for a death by signal: SIGTERM, 15, gives 143.
    EXPECT_EQ(pane.WaitForExit(), 128 + number) << number << testing::Join(pane.Screen());
    EXPECT_EQ(pane.PaneFormat("#{alternate_on}#{cursor_flag}"), "01") << number;
  }
}

TEST(EndToEnd, MonitorShowsLogsAndPrintsTheBytesOfAFifo) {
  TempDir dir;
  const std::string fifo = dir.File("midi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TmuxSession::Options options;
  // The log is looked for as monitor.dat in this directory, the one the program is started in.
  options.WorkingDirectory = dir.Path();
  testing::WriteFile(dir.File("printer.txt"), "");
  TmuxSession pane(kBinary + " --midi-in " + ShellQuote(fifo) + " --printer " +
                       ShellQuote(dir.File("printer.txt")),
                   options);
  ASSERT_TRUE(pane.WaitForText("Metro")) << testing::Join(pane.Screen());
  FifoWriter writer(fifo);
  ASSERT_TRUE(writer.Ok());

  pane.SendKeys("F1");
  ASSERT_TRUE(pane.WaitForText("File"));
  EXPECT_NE(pane.Screen()[23].find("Print"), std::string::npos);

  ASSERT_TRUE(writer.Write("\x90\x3C\x40"));
  // The velocity is the last line of the note, so once it shows, the two lines above it are there
  // too.
  ASSERT_TRUE(pane.WaitForText(" 40   64   Velocity"));
  std::vector<std::string> screen = pane.Screen();
  EXPECT_EQ(screen[20], " 90  144  Note ON on Channel 1");
  EXPECT_EQ(screen[21], " 3C   60   Note number");
  EXPECT_EQ(screen[22], " 40   64   Velocity");

  pane.SendKeys("F2");  // File on
  pane.SendKeys("p");   // Print on
  // The slots are lit once the keys have taken effect: then the log and the printer are open.
  ASSERT_TRUE(pane.WaitForScreen([&](const auto&) {
    const std::string row = pane.RowWithColours(24);
    return row.find("\x1b[40m File") != std::string::npos &&
           row.find("\x1b[40m Print") != std::string::npos;
  })) << pane.RowWithColours(24);
  // Active Sensing comes second as a marker: its text on row 25 shows that the clock before it has
  // been handled. It makes no event line, so the clock stays on row 23 as the newest.
  ASSERT_TRUE(writer.Write(std::string("\xF8\xFE", 2)));
  ASSERT_TRUE(pane.WaitForText("Active Sensing ON"));
  screen = pane.Screen();
  EXPECT_EQ(screen[22], " F8  248  Timing Clock");
  EXPECT_EQ(screen[24].find("Active Sensing ON"), 31u);

  // A click on slot 10 leaves the monitor; its log file is then complete. The press and the
  // release come apart: the release once the pointer stands where the press put it.
  const std::string barBeforePress = pane.RowWithColours(24);
  // An SGR mouse report: button 0, column 75, row 24, with a final M for the press and m for the
  // release. Column 75 lies in slot 10.
  pane.SendBytes("\x1b[<0;75;24M");
  ASSERT_TRUE(pane.WaitForScreen([&](const auto&) {
    return pane.RowWithColours(24) != barBeforePress;
  })) << pane.RowWithColours(24);
  pane.SendBytes("\x1b[<0;75;24m");
  ASSERT_TRUE(pane.WaitForText("Metro"));
  screen = pane.Screen();
  EXPECT_EQ(screen[22], "");
  EXPECT_EQ(screen[24], "");
  const std::string log = ReadFile(dir.File("monitor.dat"));
  // A header of 51 bytes and one line of 41 characters plus CR LF, 94 in all. The note is missing
  // because it came before File was on, and Active Sensing because it has no event line.
  ASSERT_EQ(log.size(), 51u + 43u) << log;
  EXPECT_EQ(log.substr(0, 3), " \r\n");
  EXPECT_EQ(log.substr(51), PaddedTo("F8  248  Timing Clock", 41) + "\r\n");
  // The printer gets the same padded line as the log, but no header.
  EXPECT_EQ(ReadFile(dir.File("printer.txt")), PaddedTo("F8  248  Timing Clock", 41) + "\r\n");

  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForExit(), 0);
}

TEST(EndToEnd, UartOnlyCloneSaysItsSetUpWasNotAcknowledged) {
  TmuxSession pane(kBinary + " --interface emulated --emulate uart");
  // The bound is set to 20 s here, since the message can come only after the program has given up
  // waiting for the acknowledge. The program must stay usable after that and still quit with
  // status 0.
  ASSERT_TRUE(pane.WaitForText("did not acknowledge", 20s));
  EXPECT_NE(pane.Screen()[0].find("no answer"), std::string::npos) << pane.Screen()[0];
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForExit(), 0);
}

}  // namespace
}  // namespace varnelodium
