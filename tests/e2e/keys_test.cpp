// Function keys as the common terminals send them, whatever TERM says, and escape sequences that
// nothing knows, which must not leak a letter (xterm's F2, ESC O Q, under TERM=linux once quit
// the program).
#include <gtest/gtest.h>

#include <ostream>

#include "e2e/monitor_pane.h"

namespace varnelodium {
namespace {

using testing::MonitorPane;

// The first two outcomes of a key press that does something show on their own; Nothing can only be
// told from how the program answers the next key.
enum class Effect { Nothing, OpensTheMonitor, Quits };

// The pointers refer to string literals, which outlive every test run.
struct PaneKeyCase {
  const char* Name;
  const char* Term;
  const char* Bytes;  // typed in the main menu
  Effect Does;
};

// GoogleTest finds this overload through the namespace of PaneKeyCase, so it has to stay there;
// without it a failing case would not be printed by its name.
void PrintTo(const PaneKeyCase& c, std::ostream* out) {
  *out << c.Name;
}

class MainMenuKeys : public ::testing::TestWithParam<PaneKeyCase> {};

TEST_P(MainMenuKeys, DoWhatTheKeyMeans) {
  const PaneKeyCase& c = GetParam();
  MonitorPane program("", c.Term);
  ASSERT_TRUE(program.Ok());
  program.Pane().SendBytes(c.Bytes);
  // Index 23 is the 24th row; "File" there tells the monitor from the main menu.
  const auto monitorShown = [](const std::vector<std::string>& rows) {
    return rows[23].find("File") != std::string::npos;
  };
  // Quits returns at once, as no program is left to take keys. The other two cases leave the
  // monitor with q and share the way out below the switch.
  switch (c.Does) {
    case Effect::Quits:
      EXPECT_EQ(program.Pane().WaitForExit(), 0) << testing::Join(program.Pane().Screen());
      return;
    case Effect::OpensTheMonitor:
      ASSERT_TRUE(program.Pane().WaitForScreen(monitorShown))
          << testing::Join(program.Pane().Screen());
      program.Pane().SendKeys("q");
      break;
    // If ESC O Q leaked its Q, the program would end and the v after it could not open the
    // monitor.
    case Effect::Nothing:
      // Still in the main menu, nothing chosen: V opens the monitor from there.
      program.Pane().SendKeys("v");
      ASSERT_TRUE(program.Pane().WaitForScreen(monitorShown))
          << testing::Join(program.Pane().Screen());
      EXPECT_EQ(program.Row(25), "");
      program.Pane().SendKeys("q");
      break;
  }
  // The q sent in the switch only leads back to the main menu. Waiting for the menu makes sure
  // that the second q is typed there, where it ends the program.
  ASSERT_TRUE(program.Pane().WaitForText("Metro"));
  program.Pane().SendKeys("q");
  EXPECT_EQ(program.Pane().WaitForExit(), 0);
}

// Most cases pair a TERM with another terminal's sequence: ESC [ 1 1 ~ must open the monitor under
// xterm-256color, screen and vt100 alike. Name becomes part of the test's name, so it must be
// unique and free of blanks and punctuation. In Bytes, \x1b takes in any hex digit that follows it
// directly; a sequence going on with one needs a split literal.
INSTANTIATE_TEST_SUITE_P(
    Terminals, MainMenuKeys,
    ::testing::Values(
        PaneKeyCase{"LinuxXtermF2", "linux", "\x1bOQ", Effect::Nothing},
        PaneKeyCase{"LinuxXtermF1", "linux", "\x1bOP", Effect::OpensTheMonitor},
        PaneKeyCase{"LinuxXtermF10", "linux", "\x1b[21~", Effect::Quits},
        PaneKeyCase{"LinuxAltQ", "linux", "\x1bq", Effect::Nothing},
        PaneKeyCase{"LinuxCtrlF2", "linux", "\x1b[1;5Q", Effect::Nothing},
        PaneKeyCase{"XtermPuttyF1", "xterm-256color", "\x1b[11~", Effect::OpensTheMonitor},
        PaneKeyCase{"XtermLinuxF1", "xterm-256color", "\x1b[[A", Effect::OpensTheMonitor},
        PaneKeyCase{"XtermScoF1", "xterm-256color", "\x1b[M", Effect::OpensTheMonitor},
        PaneKeyCase{"XtermAltQ", "xterm-256color", "\x1bq", Effect::Nothing},
        PaneKeyCase{"XtermUnknownSs3Q", "xterm-256color", "\x1bO5Q", Effect::Nothing},
        PaneKeyCase{"ScreenPuttyF1", "screen", "\x1b[11~", Effect::OpensTheMonitor},
        PaneKeyCase{"ScreenLinuxF1", "screen", "\x1b[[A", Effect::OpensTheMonitor},
        PaneKeyCase{"ScreenAltQ", "screen", "\x1bq", Effect::Nothing},
        PaneKeyCase{"Vt100LinuxF1", "vt100", "\x1b[[A", Effect::OpensTheMonitor},
        PaneKeyCase{"Vt100PuttyF1", "vt100", "\x1b[11~", Effect::OpensTheMonitor},
        PaneKeyCase{"Vt100XtermF10", "vt100", "\x1b[21~", Effect::Quits},
        PaneKeyCase{"Vt100UnknownQ", "vt100", "\x1b[99Q", Effect::Nothing}),
    [](const ::testing::TestParamInfo<PaneKeyCase>& test) { return std::string(test.param.Name); });

// The help key in a real terminal: the page over the event region in each mode, the menu row
// as it was, and the lines that came under the page shown once it goes.
TEST(HelpKey, ShowsTheKeysOfEachModeUntilTheNextKey) {
  MonitorPane program;
  ASSERT_TRUE(program.Ok());
  const std::string menuRow = program.Row(24);
  program.Pane().SendKeys("h");
  ASSERT_TRUE(program.Pane().WaitForText("Keys of the main menu"))
      << testing::Join(program.Pane().Screen());
  EXPECT_EQ(program.Row(24), menuRow);
  program.Pane().SendKeys("H");
  ASSERT_TRUE(program.Pane().WaitForScreen([](const auto& rows) {
    return rows[1].empty() && rows[3].empty();
  })) << testing::Join(program.Pane().Screen());
  ASSERT_TRUE(program.EnterMonitor());
  program.Pane().SendKeys("?");
  ASSERT_TRUE(program.Pane().WaitForText("PgUp, PgDn")) << testing::Join(program.Pane().Screen());
  ASSERT_TRUE(program.Midi("\xfa"));
  ASSERT_TRUE(program.Pane().WaitForScreen([](const auto& rows) {
    return rows[1].find("Keys of the monitor") != std::string::npos && rows[22].empty() &&
           rows[24].empty();
  })) << testing::Join(program.Pane().Screen());
  program.Pane().SendKeys("x");
  ASSERT_TRUE(program.Pane().WaitForScreen([](const auto& rows) {
    return rows[22] == " FA  250  Start" && rows[1].empty();
  })) << testing::Join(program.Pane().Screen());
  program.Pane().SendKeys("q");
  ASSERT_TRUE(program.Pane().WaitForText("Metro"));
  program.Pane().SendKeys("q");
  EXPECT_EQ(program.Pane().WaitForExit(), 0);
}

}  // namespace
}  // namespace varnelodium
