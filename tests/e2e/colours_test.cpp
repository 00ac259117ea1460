// The colours as a real terminal shows them: bright white as colour 15 where the terminal has 16
// colours or more and as bold where it has 8, and none at all under NO_COLOR.
#include <gtest/gtest.h>

#include <ostream>

#include "e2e/monitor_pane.h"

namespace varnelodium {
namespace {

using testing::MonitorPane;

struct ColourCase {
  const char* Name;
  const char* Term;
  const char* Environment;
  const char* Notice;  // how row 25's notice begins in tmux's picture, with its colours
  bool Colours;        // any colour at all on the screen
};

void PrintTo(const ColourCase& c, std::ostream* out) {
  *out << c.Name;
}

class Colours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Colours, ShowTheNoticeAndTheBars) {
  const ColourCase& c = GetParam();
  MonitorPane program("", c.Term, c.Environment);
  ASSERT_TRUE(program.Ok());
  ASSERT_TRUE(program.EnterMonitor());
  ASSERT_TRUE(program.Midi("\xFE"));
  ASSERT_TRUE(program.Pane().WaitForText("Active Sensing ON"));
  const std::string notice = program.Pane().RowWithColours(25);
  EXPECT_NE(notice.find(std::string(c.Notice) + "Active Sensing ON"), std::string::npos) << notice;
  std::string all;
  for (int row = 1; row <= 25; ++row) all += program.Pane().RowWithColours(row) + "\n";
  // tmux writes a colour as 3x, 4x, 9x or 38;5;x; reverse video as 7.
  const bool colours = all.find("\x1b[30m") != std::string::npos ||
                       all.find("\x1b[47m") != std::string::npos ||
                       all.find("\x1b[97m") != std::string::npos;
  EXPECT_EQ(colours, c.Colours) << all;
  if (!c.Colours) {
    EXPECT_NE(program.Pane().RowWithColours(1).find("\x1b[7m"), std::string::npos);
  }
  program.Pane().SendKeys("q");
  ASSERT_TRUE(program.Pane().WaitForText("Metro"));
  program.Pane().SendKeys("q");
  EXPECT_EQ(program.Pane().WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Colours,
    ::testing::Values(
        ColourCase{"Xterm256", "xterm-256color", "", "\x1b[97m", true},
        ColourCase{"Xterm8", "xterm", "", "\x1b[1m\x1b[37m", true},
        ColourCase{"Xterm256NoColor", "xterm-256color", "NO_COLOR=1", "\x1b[1m", false},
        ColourCase{"Xterm8NoColor", "xterm", "NO_COLOR=yes", "\x1b[1m", false},
        ColourCase{"Xterm256EmptyNoColor", "xterm-256color", "NO_COLOR=", "\x1b[97m", true}),
    [](const ::testing::TestParamInfo<ColourCase>& test) { return std::string(test.param.Name); });

}  // namespace
}  // namespace varnelodium
