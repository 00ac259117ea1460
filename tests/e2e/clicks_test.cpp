// Clicks where they land: the terminal reports where the button really was, so a release on a
// row the pointer cannot reach (the title, the notice line, the event lines in the monitor) is
// no choice, even though the pointer is drawn on the nearest row it may take.
#include <gtest/gtest.h>

#include <ostream>

#include "e2e/monitor_pane.h"
#include "support/program.h"

namespace varnelodium {
namespace {

using testing::kLogHeader;
using testing::kLogLine;
using testing::MonitorPane;

const std::string kClockLine = std::string("F8  248  Timing Clock").append(20, ' ') + "\r\n";

struct ClickCase {
  const char* Name;
  bool InMonitor;
  int Row;
  int Column;
  bool Chooses;  // the click chooses the slot of its column
};

void PrintTo(const ClickCase& c, std::ostream* out) {
  *out << c.Name;
}

class Clicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(Clicks, ChooseOnlyOnTheMenuRow) {
  const ClickCase& c = GetParam();
  MonitorPane program;
  ASSERT_TRUE(program.Ok());
  if (!c.InMonitor) {
    // Below or above View (column 3) or Quit (column 75) of the main menu.
    program.Click(c.Row, c.Column);
    if (c.Chooses) {
      ASSERT_TRUE(program.Pane().WaitForScreen(
          [](const auto& rows) { return rows[23].find("File") != std::string::npos; }));
      program.Pane().SendKeys("q");
      ASSERT_TRUE(program.Pane().WaitForText("Metro"));
    }
    // The main menu: its Quit ends the program.
    program.Pane().SendKeys("q");
    EXPECT_EQ(program.Pane().WaitForExit(), 0) << testing::Join(program.Pane().Screen());
    return;
  }
  ASSERT_TRUE(program.EnterMonitor());
  // Columns 27 (Print) and 76 (Quit) of the monitor.
  program.Click(c.Row, c.Column);
  program.Pane().SendKeys("f");  // still in the monitor: File on, and a line for it
  ASSERT_TRUE(program.Midi("\xF8"));
  ASSERT_TRUE(program.WaitForLog(kLogHeader + kLogLine)) << testing::Join(program.Pane().Screen());
  EXPECT_EQ(program.LogText().substr(kLogHeader), kClockLine);
  const bool printOn = c.Chooses && c.Column < 33;
  EXPECT_EQ(program.PrinterText(), printOn ? kClockLine : "");
  EXPECT_TRUE(program.Pane().WaitForScreen([](const auto& rows) {
    return rows[22] == " F8  248  Timing Clock";
  })) << testing::Join(program.Pane().Screen());
  program.Pane().SendKeys("q");
  ASSERT_TRUE(program.Pane().WaitForText("Metro"));
  program.Pane().SendKeys("q");
  EXPECT_EQ(program.Pane().WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Clicks,
    ::testing::Values(ClickCase{"MainMenuRow24View", false, 24, 3, true},
                      ClickCase{"MainMenuRow25BelowView", false, 25, 3, false},
                      ClickCase{"MainMenuRow25BelowQuit", false, 25, 75, false},
                      ClickCase{"MainMenuTitleAboveView", false, 1, 3, false},
                      ClickCase{"MainMenuEventRegion", false, 12, 75, false},
                      ClickCase{"MonitorRow24Print", true, 24, 27, true},
                      ClickCase{"MonitorEventLineColumn27", true, 10, 27, false},
                      ClickCase{"MonitorEventLineColumn76", true, 23, 76, false},
                      ClickCase{"MonitorRow25Column27", true, 25, 27, false},
                      ClickCase{"MonitorRow25Column76", true, 25, 76, false},
                      ClickCase{"MonitorTitleColumn76", true, 1, 76, false}),
    [](const ::testing::TestParamInfo<ClickCase>& test) { return std::string(test.param.Name); });

}  // namespace
}  // namespace varnelodium
