/*
 * Checks how one event becomes a line of 41 characters and where PrintEventLine sends it. The
 * format tests compare both forms of FormatEventLine with literal lines and with printf. The
 * fixture then follows a line through the output sink, the printer and the log, in that order,
 * with the last two governed by PrintOn and LogOn. Files lie in a temporary directory and are read
 * back after closing, and /dev/full stands in for a printer that fails.
 */
#include "monitor/event_line.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "control/program_state.h"
#include "monitor/dump_sink.h"
#include "monitor/screen_sink.h"
#include "monitor_support.h"
#include "support/console_text.h"
#include "support/fake_clock.h"

namespace varnelodium {
namespace {

using testing::EndOf;
using testing::FakeClock;
using testing::MemoryStream;
using testing::ReadFile;
using testing::TempDir;

// The event line as printf makes it: an independent expectation.
std::string Expected(int value, const std::string& description) {
  // Holds 2 + 2 + 3 + 2 + 32 = 41 characters for a byte value. No line ending is added, because
  // the dump ends its lines with LF and the files with CR LF.
  char text[64];
  std::snprintf(text, sizeof text, "%2X  %3d  %-32.32s", value, value, description.c_str());
  return text;
}

// The line is written out in full, padding included, so that the columns can be checked by eye.
struct LineCase {
  const char* name;
  Int16 value;
  std::string description;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

class EventLineText : public ::testing::TestWithParam<LineCase> {};

TEST_P(EventLineText, IsFortyOneCharactersInItsColumns) {
  const LineCase& c = GetParam();
  EXPECT_EQ(FormatEventLine(c.value, c.description), c.line);
  // Checks the table rather than the code: a miscounted space in a literal is reported as such.
  EXPECT_EQ(c.line.size(), 41u);
  // HexField must agree with the first two columns, with a space and not a zero before a single
  // digit: 10 gives " A".
  EXPECT_EQ(HexField(c.value), c.line.substr(0, 2));
}

// The longest channel description has 31 characters and keeps one space of padding. The cut falls
// after 32: ten digits and the 22 letters from a to v.
INSTANTIATE_TEST_SUITE_P(
    Values, EventLineText,
    ::testing::Values(
        LineCase{"Zero", 0, "x", " 0    0  x                               "},
        LineCase{"Ten", 10, " Note number", " A   10   Note number                    "},
        LineCase{"Max", 255, "System Reset", "FF  255  System Reset                    "},
        LineCase{"LongestDescription", 0xAF, "Poly Key Pressure on Channel 16",
                 "AF  175  Poly Key Pressure on Channel 16 "},
        LineCase{"LongerIsCutAfter32", 0x10, "0123456789abcdefghijklmnopqrstuvwxyz",
                 "10   16  0123456789abcdefghijklmnopqrstuv"},
        LineCase{"EmptyDescription", 0x7F, "", "7F  127                                  "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EventLineText, EveryValueMatchesTheTemplate) {
  for (int value = 0; value < 256; ++value) {
    const auto v = static_cast<Int16>(value);
    // The buffer is exactly one line long and has no room for a terminating zero, so the string
    // below is made from its size.
    std::array<char, kEventLineLength> buffer{};
    FormatEventLine(v, " Velocity", buffer);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), Expected(value, " Velocity")) << value;
    EXPECT_EQ(FormatEventLine(v, " Velocity"), Expected(value, " Velocity")) << value;
  }
}

// Gives each test its own log and printer paths and a fake clock. The screen is the default
// output; tests of the dump put their own sink in its place.
class PrintEventLineTest : public ::testing::Test {
 protected:
  PrintEventLineTest() {
    state.Io.Time = &clock;
    state.Monitor.Log.Path = dir / "monitor.dat";
    state.Monitor.Print.Path = dir / "printer.txt";
    state.Monitor.Out = &screen;
  }
  std::string Screen(int row) const { return testing::RowText(state.Screen.Console, row); }
  TempDir dir;
  FakeClock clock;
  ProgramState state;
  ScreenSink screen{state.Screen};
};

TEST_F(PrintEventLineTest, DumpGetsTheLineAndTheScreenIsNotTouched) {
  MemoryStream dump;
  DumpSink sink(dump.File());
  state.Monitor.Out = &sink;
  const TextConsole before = state.Screen.Console;
  PrintEventLine(state.Monitor, 0x90, "Note ON on Channel 1");
  PrintEventLine(state.Monitor, 0x3C, " Note number");
  EXPECT_EQ(dump.Text(),
            Expected(0x90, "Note ON on Channel 1") + "\n" + Expected(0x3C, " Note number") + "\n");
  EXPECT_EQ(state.Screen.Console.Generation, before.Generation);
  EXPECT_EQ(state.Screen.Console.Cells, before.Cells);
  // A line on the screen scrolls the text up, so a count still at 0 is one more sign that the
  // console was left alone.
  EXPECT_EQ(state.Screen.Console.ScrollCount, 0);
}

// Each sink receives the lines made while its flag is on, and only those.
TEST_F(PrintEventLineTest, PrinterAndLogGetLinesOnlyWhileTheirFlagIsOn) {
  MemoryStream dump;
  DumpSink sink(dump.File());
  state.Monitor.Out = &sink;
  // The seconds are set to 30 with 75 in the last field, and the header below shows 31: the time
  // is rounded, not cut off.
  clock.SetLocalTime({2023, 7, 4, 10, 15, 30, 75});
  OpenLogFile(state.Monitor.Log);
  WriteLogHeader(state.Monitor.Log, state.Io.Time->LocalNow());
  struct FlagStep {
    Int16 print, log;
    Int16 value;
  };
  // All four combinations of the flags. The value names the step, so the printer must end up with
  // 2 and 4 and the log with 3 and 4.
  const FlagStep steps[] = {{False, False, 1}, {True, False, 2}, {False, True, 3}, {True, True, 4}};
  for (const FlagStep& step : steps) {
    state.Monitor.PrintOn = step.print;
    state.Monitor.LogOn = step.log;
    PrintEventLine(state.Monitor, step.value, " Data");
  }
  // Both files are closed before they are read back, so that the comparison sees their final
  // content.
  CloseLogFile(state.Monitor.Log);
  ClosePrinter(state.Monitor.Print);
  const auto line = [](int value) { return Expected(value, " Data") + "\r\n"; };
  EXPECT_EQ(ReadFile(state.Monitor.Print.Path), line(2) + line(4));
  EXPECT_EQ(ReadFile(state.Monitor.Log.Path),
            " \r\n07-04-2023    10:15:31\r\n----------------------\r\n" + line(3) + line(4));
  // The dump output gets every line, whatever the flags.
  EXPECT_EQ(dump.Text().size(), 4u * 42u);
}

// Screen, printer, log, in that order; a failing printer ends the program with every line
// logged before it on disk, and with its own line too, as that is on screen already.
TEST_F(PrintEventLineTest, PrinterFailureKeepsEveryLoggedLineAndItsOwn) {
  MemoryStream dump;
  DumpSink sink(dump.File());
  state.Monitor.Out = &sink;
  // Linux refuses every write to this device for lack of space, which gives a printer failure
  // without a printer.
  state.Monitor.Print.Path = "/dev/full";
  OpenLogFile(state.Monitor.Log);
  WriteLogHeader(state.Monitor.Log, state.Io.Time->LocalNow());
  state.Monitor.LogOn = True;
  // These two are made while PrintOn is still off, so they are in the log before the printer is
  // first used.
  PrintEventLine(state.Monitor, 1, " Data");
  PrintEventLine(state.Monitor, 2, " Data");
  state.Monitor.PrintOn = True;
  const auto end = EndOf([&] { PrintEventLine(state.Monitor, 3, " Data"); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, "Out of paper");
  EXPECT_EQ(end->ExitStatus, 1);
  EXPECT_EQ(state.Monitor.Log.Descriptor, -1);  // stored and closed already
  const std::string logged = ReadFile(state.Monitor.Log.Path);
  // The header takes 51 bytes: 3 for the first line and 24 each for the time and the dashes. Each
  // event adds 41 characters and CR LF, 43 in all.
  EXPECT_EQ(logged.size(), 51u + 3u * 43u);
  EXPECT_EQ(logged.substr(51), Expected(1, " Data") + "\r\n" + Expected(2, " Data") + "\r\n" +
                                   Expected(3, " Data") + "\r\n");
  // The dump line of the event was out before the printer failed.
  EXPECT_EQ(dump.Text(), Expected(1, " Data") + "\n" + Expected(2, " Data") + "\n" +
                             Expected(3, " Data") + "\n");
  // The way out closes the log file again: nothing is left to do, nothing fails.
  ProgramEnd quit;
  ReleaseEverything(state, quit);
  EXPECT_EQ(quit.ExitStatus, 0) << quit.Text;
  EXPECT_EQ(ReadFile(state.Monitor.Log.Path), logged);
}

TEST_F(PrintEventLineTest, ScreenLineScrollsUpIntoRow23FromColumn2) {
  const std::string blank(80, ' ');
  PrintEventLine(state.Monitor, 0x90, "Note ON on Channel 1");
  PrintEventLine(state.Monitor, 0x3C, " Note number");
  // One blank column, 41 characters of text and 38 spaces make up the row of 80. The first line
  // has moved up to row 22 to make room for the second.
  EXPECT_EQ(Screen(22), " " + Expected(0x90, "Note ON on Channel 1") + std::string(38, ' '));
  EXPECT_EQ(Screen(23), " " + Expected(0x3C, " Note number") + std::string(38, ' '));
  EXPECT_EQ(Screen(21), blank);
  EXPECT_EQ(Screen(24), blank);
  EXPECT_EQ(CursorRow(state.Screen.Console), 24);
  EXPECT_EQ(CursorColumn(state.Screen.Console), 1);
  EXPECT_FALSE(state.Screen.Console.CursorVisible);
  // Rows and columns count from 1 in the helpers but from 0 in Cells, so index 22 is row 23.
  // Columns 2 to 42 are the 41 characters of the line.
  for (int column = 2; column <= 42; ++column) {
    EXPECT_EQ(state.Screen.Console.Cells[22][static_cast<std::size_t>(column - 1)].Attr, 0x07);
  }
}

TEST_F(PrintEventLineTest, ScreenShowsTheLineBeforeThePrinterFails) {
  state.Monitor.Print.Path = "/dev/full";
  state.Monitor.PrintOn = True;
  // The failure ends the call inside EndOf, so whatever is on the screen afterwards was drawn
  // before the printer was tried.
  const auto end = EndOf([&] { PrintEventLine(state.Monitor, 0xF8, "Timing Clock"); });
  ASSERT_TRUE(end);
  // Skips the blank first column and compares the 41 characters of the event.
  EXPECT_EQ(Screen(23).substr(1, 41), Expected(0xF8, "Timing Clock"));
}

}  // namespace
}  // namespace varnelodium
