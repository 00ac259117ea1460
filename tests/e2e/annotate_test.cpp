// --annotate in the real program: the reading and the time beside the first line of each message
// of a stream of every kind, key A, and the screen, monitor.dat and the printer unchanged without
// it.
#include <gtest/gtest.h>

#include <ostream>

#include <regex>

#include "e2e/monitor_pane.h"
#include "support/program.h"

namespace varnelodium {
namespace {

using testing::kLogHeader;
using testing::MonitorPane;

struct Shown {
  const char* Line;     // the event line, columns 2..42, trimmed
  const char* Reading;  // the annotation after its time, or empty for no annotation
};

// Note On, its velocity 0 form, controllers by their full names, pitch bend, song position,
// SysEx, a program change under running status, real time inside a message (which the event
// lines take as the velocity), a message cut short, Tune Request.
const std::string kStream =
    std::string("\x90\x3C\x40\x90\x40\x00\xB0\x0A\x40\xB0\x40\x7F\xE0\x00\x40\xE0\x7F\x7F", 18) +
    std::string("\xF2\x10\x00\xF0\x41\x10\x42\xF7\xC0\x05\x07\x90\x3C\xF8\x40\x40\xF6", 17);

const std::vector<Shown> kShown = {
    {" 90  144  Note ON on Channel 1", "C4 vel 64"},
    {" 3C   60   Note number", ""},
    {" 40   64   Velocity", ""},
    {" 90  144  Note ON on Channel 1", "E4 = Note OFF"},
    {" 40   64   Note number", ""},
    {"  0    0   Velocity", ""},
    {" B0  176  Control Change on Channel 1", "Pan 64"},
    {"  A   10   Control Number", ""},
    {" 40   64   Value", ""},
    {" B0  176  Control Change on Channel 1", "Sustain 127"},
    {" 40   64   Switch Number", ""},
    {" 7F  127   Value", ""},
    {" E0  224  Pitch Wheel on Channel 1", "bend 0"},
    {"  0    0   Pitch value LSB", ""},
    {" 40   64   Pitch Value MSB", ""},
    {" E0  224  Pitch Wheel on Channel 1", "bend 8191"},
    {" 7F  127   Pitch value LSB", ""},
    {" 7F  127   Pitch Value MSB", ""},
    {" F2  242  Song Position Pointer", "pos 16 beats"},
    {" 10   16   LSB", ""},
    {"  0    0   MSB", ""},
    {" F0  240  System Exclusive", "SysEx 5 bytes Roland"},
    {" 41   65   Manufacturer's ID", ""},
    {" 10   16   Data", ""},
    {" 42   66   Data", ""},
    {" F7  247  End of Exclusive", ""},
    {" C0  192  Program Change on Channel 1", "program 5"},
    {"  5    5   Program number", ""},
    {"  7    7   Program number", "program 7"},
    {" 90  144  Note ON on Channel 1", "C4 vel 64"},
    {" 3C   60   Note number", ""},
    {" F8  248   Velocity", "Clock"},
    {" 40   64   Note number", ""},
    {" 40   64   Velocity", "incomplete, 2 bytes"},
    {" F6  246  Tune Request", "Tune Request"},
};

std::string Trim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Runs the stream in a pane with `arguments`; returns the event region's rows (from the first
// line of the stream on) and fills `log` and `printed`.
std::vector<std::string> RunStream(const std::string& arguments, bool pressA, std::string& log,
                                   std::string& printed) {
  MonitorPane program(arguments);
  EXPECT_TRUE(program.Ok());
  if (!program.Ok()) return {};
  EXPECT_TRUE(program.EnterMonitor());
  if (pressA) program.Pane().SendKeys("a");
  program.Pane().SendKeys("f");
  program.Pane().SendKeys("p");
  EXPECT_TRUE(program.WaitForLog(kLogHeader));
  EXPECT_TRUE(program.Midi(kStream));
  EXPECT_TRUE(program.Pane().WaitForScreen([](const auto& rows) {
    return rows[22].starts_with(" F6  246  Tune Request") &&
           (rows[22].size() <= 43 || rows[22].ends_with("Tune Request"));
  })) << testing::Join(program.Pane().Screen());
  // The lines of the stream that are still in the region, rows 2..23.
  const std::vector<std::string> screen = program.Pane().Screen();
  std::vector<std::string> rows(screen.begin() + 1, screen.begin() + 23);
  program.Pane().SendKeys("q");
  EXPECT_TRUE(program.Pane().WaitForText("Metro"));
  log = program.LogText();
  printed = program.PrinterText();
  program.Pane().SendKeys("q");
  EXPECT_EQ(program.Pane().WaitForExit(), 0);
  return rows;
}

struct AnnotateCase {
  const char* Name;
  const char* Arguments;
  bool PressA;
  bool Annotated;
  const char* MiddleC;  // the name note 60 has
};

void PrintTo(const AnnotateCase& c, std::ostream* out) {
  *out << c.Name;
}

class Annotate : public ::testing::TestWithParam<AnnotateCase> {};

TEST_P(Annotate, ShowsEachMessagesReadingOnItsFirstLineOnly) {
  const AnnotateCase& c = GetParam();
  std::string log, printed;
  const std::vector<std::string> rows = RunStream(c.Arguments, c.PressA, log, printed);
  ASSERT_EQ(rows.size(), 22u);
  const std::size_t first = kShown.size() - rows.size();
  const std::regex time(R"( *[0-9]+\.[0-9]{3} )");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Shown& shown = kShown[first + i];
    const std::string& row = rows[i];
    EXPECT_EQ(Trim(row.substr(0, 42)), shown.Line) << row;
    const std::string column = row.size() > 43 ? row.substr(43) : "";
    if (!c.Annotated || shown.Reading[0] == '\0') {
      EXPECT_EQ(column, "") << row;
      continue;
    }
    ASSERT_GE(column.size(), 9u) << row;
    EXPECT_TRUE(std::regex_match(column.substr(0, 9), time)) << row;
    std::string reading = shown.Reading;
    if (const auto at = reading.find("C4"); at != std::string::npos) {
      reading.replace(at, 2, c.MiddleC);
    }
    if (const auto at = reading.find("E4"); at != std::string::npos) {
      reading.replace(at, 2, std::string(c.MiddleC) == "C3" ? "E3" : "E4");
    }
    EXPECT_EQ(column.substr(9), reading) << row;
  }
  // monitor.dat and the printer hold the 41-character lines, as without the column.
  std::string lines;
  for (const Shown& shown : kShown) {
    std::string line = std::string(shown.Line).substr(1);
    line.resize(41, ' ');
    lines += line + "\r\n";
  }
  ASSERT_GE(log.size(), kLogHeader);
  EXPECT_EQ(log.substr(kLogHeader), lines);
  EXPECT_EQ(printed, lines);
}

INSTANTIATE_TEST_SUITE_P(
    Options, Annotate,
    ::testing::Values(AnnotateCase{"Default", "", false, false, "C4"},
                      AnnotateCase{"Annotate", "--annotate", false, true, "C4"},
                      AnnotateCase{"KeyA", "", true, true, "C4"},
                      AnnotateCase{"AnnotateThenKeyA", "--annotate", true, false, "C4"},
                      AnnotateCase{"MiddleC3", "--annotate --middle-c C3", false, true, "C3"}),
    [](const ::testing::TestParamInfo<AnnotateCase>& test) {
      return std::string(test.param.Name);
    });

}  // namespace
}  // namespace varnelodium
