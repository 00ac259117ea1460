// Looking back in the real program under a live stream: the view's keys and the wheel, row 25's
// count of the lines that came since, and monitor.dat exact all the while.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>

#include "e2e/monitor_pane.h"
#include "support/program.h"

namespace varnelodium {
namespace {

using testing::kLogHeader;
using testing::MonitorPane;

// The event lines of `count` Program Changes (program i % 128 on channel 1), then Tune Request.
std::vector<std::string> StreamLines(int first, int count) {
  std::vector<std::string> lines;
  char text[64];
  for (int i = first; i < first + count; ++i) {
    lines.push_back("C0  192  Program Change on Channel 1");
    std::snprintf(text, sizeof text, "%2X  %3d   Program number", i % 128, i % 128);
    lines.push_back(text);
  }
  lines.push_back("F6  246  Tune Request");
  return lines;
}

std::string StreamBytes(int first, int count) {
  std::string bytes;
  for (int i = first; i < first + count; ++i) {
    bytes += '\xC0';
    bytes += static_cast<char>(i % 128);
  }
  return bytes + '\xF6';
}

std::string LogOf(const std::vector<std::string>& lines) {
  std::string log;
  for (std::string line : lines) {
    line.resize(41, ' ');
    log += line + "\r\n";
  }
  return log;
}

struct ViewCase {
  const char* Name;
  std::vector<std::string> Keys;  // tmux key names, or raw bytes when they begin with ESC
  std::int64_t FromNewest;        // the line on row 23, counted back from the newest kept
  bool FromOldest;                // counted instead from the oldest: row 2 shows line 0
};

void PrintTo(const ViewCase& c, std::ostream* out) {
  *out << c.Name;
}

class ScrollBack : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ScrollBack, MovesTheViewAndLeavesEverythingElseAlone) {
  const ViewCase& c = GetParam();
  MonitorPane program;
  ASSERT_TRUE(program.Ok());
  ASSERT_TRUE(program.EnterMonitor());
  program.Pane().SendKeys("f");
  ASSERT_TRUE(program.WaitForLog(kLogHeader));
  std::vector<std::string> lines = StreamLines(0, 40);  // 81 lines
  ASSERT_TRUE(program.Midi(StreamBytes(0, 40)));
  ASSERT_TRUE(program.Pane().WaitForScreen([](const auto& rows) {
    return rows[22] == " F6  246  Tune Request";
  })) << testing::Join(program.Pane().Screen());

  for (const std::string& key : c.Keys) {
    if (key[0] == '\x1b') {
      program.Pane().SendBytes(key);
    } else {
      program.Pane().SendKeys(key);
    }
  }
  ASSERT_TRUE(program.Pane().WaitForText("Paused: 0 new lines; End returns"))
      << testing::Join(program.Pane().Screen());
  const auto bottom = static_cast<std::int64_t>(
      c.FromOldest ? 21 : static_cast<std::int64_t>(lines.size()) - 1 - c.FromNewest);
  const auto expectView = [&](const std::vector<std::string>& rows) {
    for (int row = 2; row <= 23; ++row) {
      const std::int64_t line = bottom - (23 - row);
      if (rows[static_cast<std::size_t>(row - 1)] != " " + lines[static_cast<std::size_t>(line)])
        return false;
    }
    return true;
  };
  // Every key taken: the view stands where they lead.
  ASSERT_TRUE(program.Pane().WaitForScreen(expectView)) << testing::Join(program.Pane().Screen());
  EXPECT_EQ(program.Row(25), std::string(24, ' ') + "Paused: 0 new lines; End returns");

  // The stream goes on: the view stands still, row 25 counts, monitor.dat takes every line.
  const std::vector<std::string> more = StreamLines(40, 600);  // 1201 lines
  ASSERT_TRUE(program.Midi(StreamBytes(40, 600)));
  ASSERT_TRUE(program.Pane().WaitForText("Paused: 1,201 new lines; End returns"))
      << testing::Join(program.Pane().Screen());
  EXPECT_TRUE(expectView(program.Pane().Screen())) << testing::Join(program.Pane().Screen());
  lines.insert(lines.end(), more.begin(), more.end());

  program.Pane().SendKeys("End");
  ASSERT_TRUE(program.Pane().WaitForScreen([](const auto& rows) { return rows[24].empty(); }));
  const std::vector<std::string> live = program.Pane().Screen();
  for (int row = 2; row <= 23; ++row) {
    EXPECT_EQ(live[static_cast<std::size_t>(row - 1)],
              " " + lines[lines.size() - 1 - static_cast<std::size_t>(23 - row)])
        << row;
  }
  ASSERT_TRUE(program.Midi("\xF8"));
  ASSERT_TRUE(program.Pane().WaitForScreen(
      [](const auto& rows) { return rows[22] == " F8  248  Timing Clock"; }));
  lines.push_back("F8  248  Timing Clock");
  program.Pane().SendKeys("q");
  ASSERT_TRUE(program.Pane().WaitForText("Metro"));
  const std::string log = program.LogText();
  ASSERT_GE(log.size(), kLogHeader);
  EXPECT_EQ(log.substr(kLogHeader), LogOf(lines));
  program.Pane().SendKeys("q");
  EXPECT_EQ(program.Pane().WaitForExit(), 0);
}

const std::string kWheelUp = "\x1b[<64;10;24M";
const std::string kWheelDown = "\x1b[<65;10;24M";

INSTANTIATE_TEST_SUITE_P(
    Keys, ScrollBack,
    ::testing::Values(ViewCase{"Space", {"Space"}, 0, false},
                      ViewCase{"PageUp", {"PPage"}, 21, false},
                      ViewCase{"TwoPagesUp", {"PPage", "PPage"}, 42, false},
                      ViewCase{"ThreePagesUpStopAtTheOldest", {"PPage", "PPage", "PPage"}, 0, true},
                      ViewCase{"TwoUpOneDown", {"PPage", "PPage", "NPage"}, 21, false},
                      ViewCase{"Home", {"Home"}, 0, true},
                      ViewCase{"HomeThenPageDown", {"Home", "NPage"}, 81 - 1 - 42, false},
                      ViewCase{"PausedThenPageUp", {"Space", "PPage"}, 21, false},
                      ViewCase{"WheelUp", {kWheelUp}, 21, false},
                      ViewCase{
                          "WheelUpTwiceDownOnce", {kWheelUp, kWheelUp, kWheelDown}, 21, false}),
    [](const ::testing::TestParamInfo<ViewCase>& test) { return std::string(test.param.Name); });

// With no key pressed the monitor scrolls as it always did, and End, PgDn and a second Space
// are no moves from the live view.
TEST(ScrollBack, TheLiveViewIgnoresTheKeysThatWouldLeadToIt) {
  MonitorPane program;
  ASSERT_TRUE(program.Ok());
  ASSERT_TRUE(program.EnterMonitor());
  ASSERT_TRUE(program.Midi(StreamBytes(0, 5)));
  ASSERT_TRUE(program.Pane().WaitForText("Tune Request"));
  program.Pane().SendKeys("End");
  program.Pane().SendKeys("NPage");
  program.Pane().SendKeys("Space");
  program.Pane().SendKeys("Space");
  ASSERT_TRUE(program.Midi("\xF8"));
  ASSERT_TRUE(program.Pane().WaitForScreen(
      [](const auto& rows) { return rows[22] == " F8  248  Timing Clock"; }));
  EXPECT_EQ(program.Row(25), "");
  EXPECT_EQ(program.Row(22), " F6  246  Tune Request");
  program.Pane().SendKeys("q");
  ASSERT_TRUE(program.Pane().WaitForText("Metro"));
  program.Pane().SendKeys("q");
  EXPECT_EQ(program.Pane().WaitForExit(), 0);
}

}  // namespace
}  // namespace varnelodium
