#include "control/monitor_mode.h"

#include <gtest/gtest.h>

#include "control/event_loop.h"
#include "control/program_fixture.h"
#include "screen/screen_layout.h"
#include "support/console_text.h"
#include "support/program.h"
#include "support/wiring.h"

#include <utility>

namespace varnelodium {
namespace {

using namespace varnelodium::testing;

std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST(Monitor, ShowsEachByteAsALineScrollingUp) {
  ProgramFixture program;
  program.input.Script = {
      Char('v'),
      program.Midi({0x90, 0x3C, 0x40}),
      Pause{},
      Pause{},
      Check([&] {
        EXPECT_EQ(program.Row(21), Padded(" 90  144  Note ON on Channel 1", 80));
        EXPECT_EQ(program.Row(22), Padded(" 3C   60   Note number", 80));
        EXPECT_EQ(program.Row(23), Padded(" 40   64   Velocity", 80));
      }),
      program.Midi({0xFE}),
      Pause{},
      Check([&] { EXPECT_EQ(program.Row(25).find("Active Sensing ON"), 31u); }),
      Char('q'),
      Check([&] {
        // Leaving clears rows 2..23 and 25 but not the title.
        for (int row = 2; row <= 23; ++row) EXPECT_EQ(program.Row(row), Padded("", 80)) << row;
        EXPECT_EQ(program.Row(25), Padded("", 80));
        EXPECT_NE(program.Row(1).find("Varnelodium"), std::string::npos);
        EXPECT_EQ(program.Row(24).substr(0, 8), "  View  ");
      }),
      Char('q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
}

TEST(Monitor, EachFileOnWritesABlockAndKeepsTheEarlierOnes) {
  ProgramFixture program;
  program.input.Script = {
      Char('v'),
      Char('f'),
      program.Midi({0xF8}),
      Pause{},
      Pause{},
      Char('q'),  // Quit closes the file
      Char('v'),
      FKey(2),
      program.Midi({0xFA, 0xFC}),
      Pause{},
      Pause{},
      Pause{},
      FKey(2),  // File off
      Check([&] {
        const std::string log = ReadFile(program.state.Monitor.Log.Path);
        ASSERT_EQ(log.size(), 2 * kLogHeader + 3 * kLogLine);
        EXPECT_EQ(log.substr(kLogHeader, kLogLine), Padded("F8  248  Timing Clock", 41) + "\r\n");
        EXPECT_EQ(log.substr(kLogHeader + kLogLine, 3), " \r\n");
        EXPECT_EQ(log.substr(2 * kLogHeader + kLogLine, kLogLine),
                  Padded("FA  250  Start", 41) + "\r\n");
      }),
      Char('f'),
      Char('f'),  // on and at once off: a header and no line
      Check([&] {
        EXPECT_EQ(ReadFile(program.state.Monitor.Log.Path).size(), 3 * kLogHeader + 3 * kLogLine);
      }),
      Char('q'),
      Char('q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
}

// The view's keys (Space, End, PgUp, Home, A) move what the event region shows and nothing else:
// File still takes every line, and Quit leaves the screen as it always does.
TEST(Monitor, ViewKeysMoveOnlyTheView) {
  ProgramFixture program;
  const std::string paused = "Paused: 1 new line; End returns";
  const auto notice = [&] {
    std::string row = program.Row(25);
    const std::size_t first = row.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    row = row.substr(first);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  };
  program.input.Script = {Char('v'), Char('f')};
  // One byte at a time, each taken before the next comes (the interface holds one at a time).
  const auto oneByOne = [&](std::uint8_t byte, int count) {
    for (int i = 0; i < count; ++i) {
      program.input.Script.insert(program.input.Script.end(),
                                  {program.Midi({byte}), Pause{}, Pause{}, Pause{}});
    }
  };
  oneByOne(0xF8, 30);
  program.input.Script.insert(
      program.input.Script.end(),
      {
          Char(' '),
          program.Midi({0xFA}),
          Pause{},
          Pause{},
          Pause{},
          Check([&] {
            EXPECT_EQ(program.Row(23), Padded(" F8  248  Timing Clock", 80));
            EXPECT_EQ(notice(), paused);
          }),
          OtherKey(79),  // End
          Check([&] {
            EXPECT_EQ(program.Row(23), Padded(" FA  250  Start", 80));
            EXPECT_EQ(program.Row(25), Padded("", 80));
          }),
          OtherKey(73),  // PgUp
          Check([&] { EXPECT_EQ(program.Row(23), Padded(" F8  248  Timing Clock", 80)); }),
          OtherKey(71),  // Home
          Char('a'),     // the annotation column on: from now on, the lines before have none
          Check([&] {
            EXPECT_EQ(program.Row(2), Padded(" F8  248  Timing Clock", 80));
            EXPECT_EQ(notice(), "Paused: 0 new lines; End returns");
          }),
          Char('q'),
          Check([&] {
            for (int row = 2; row <= 23; ++row) EXPECT_EQ(program.Row(row), Padded("", 80)) << row;
            EXPECT_EQ(program.Row(25), Padded("", 80));
            const std::string log = ReadFile(program.state.Monitor.Log.Path);
            ASSERT_EQ(log.size(), kLogHeader + 31 * kLogLine);
            EXPECT_EQ(log.substr(kLogHeader + 30 * kLogLine),
                      Padded("FA  250  Start", 41) + "\r\n");
          }),
          // Entered again, the view is live and the annotations stay on.
          Char('v'),
          program.Midi({0xFC}),
          Pause{},
          Pause{},
          Pause{},
          Check([&] {
            EXPECT_EQ(program.Row(23).substr(0, 43), Padded(" FC  252  Stop", 43));
            EXPECT_EQ(program.Row(23).substr(52, 4), "Stop");
            EXPECT_EQ(program.Row(22), Padded("", 80));
          }),
          Char('q'),
          Char('q'),
      });
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
}

// Up and Down move the view a line, as PgUp and PgDn move it a page.
TEST(Monitor, UpAndDownMoveTheViewOneLine) {
  ProgramFixture program;
  program.input.Script = {Char('v')};
  // One byte at a time, each taken before the next comes: more lines than the region holds.
  for (const std::uint8_t byte : std::vector<std::uint8_t>(24, 0xF8)) {
    program.input.Script.insert(program.input.Script.end(),
                                {program.Midi({byte}), Pause{}, Pause{}, Pause{}});
  }
  program.input.Script.insert(program.input.Script.end(),
                              {program.Midi({0xFC}), Pause{}, Pause{}, Pause{},
                               OtherKey(72),  // Up
                               Check([&] {
                                 EXPECT_EQ(program.Row(23), Padded(" F8  248  Timing Clock", 80));
                                 EXPECT_EQ(program.Row(2), Padded(" F8  248  Timing Clock", 80));
                                 EXPECT_NE(program.Row(25).find("Paused: 0 new lines"),
                                           std::string::npos);
                               }),
                               OtherKey(80),  // Down: back at the live end
                               Check([&] {
                                 EXPECT_EQ(program.Row(23), Padded(" FC  252  Stop", 80));
                                 EXPECT_EQ(program.Row(25), Padded("", 80));
                               }),
                               Char('q'), Char('q')});
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
}

// The help key (?, H or h) shows the mode's keys over the event region; the same key or the
// next one takes the page away, and that next key does what it does. Meanwhile the bytes go on
// being read and logged, and the menu row and row 25 stay as they are.
TEST(Help, ShowsTheModesKeysUntilTheNextKey) {
  ProgramFixture program;
  std::string menuRow;
  const auto region = [&] {
    std::string text;
    for (int row = 2; row <= 23; ++row) text += program.Row(row) + "\n";
    return text;
  };
  const auto blankRegion = [&] {
    for (int row = 2; row <= 23; ++row) EXPECT_EQ(program.Row(row), Padded("", 80)) << row;
  };
  program.input.Script = {
      Check([&] { menuRow = program.Row(24); }),
      Char('h'),
      Check([&] {
        EXPECT_EQ(program.Row(2).substr(0, 22), " Keys of the main menu");
        const std::string page = region();
        for (const char* says : {"V, F1", "View: open the monitor", "P, F6", "M, F7", "Q, F10",
                                 "Quit: quit the program", "?, H"}) {
          EXPECT_NE(page.find(says), std::string::npos) << says << "\n" << page;
        }
        EXPECT_EQ(page.find("PgUp"), std::string::npos) << page;
        EXPECT_EQ(program.Row(24), menuRow);
        EXPECT_EQ(program.Row(25), Padded("", 80));
      }),
      Char('H'),
      Check(blankRegion),
      Char('?'),
      Char('v'),  // takes the page away and opens the monitor
      Check([&] {
        EXPECT_NE(program.Row(24).find("File"), std::string::npos);
        blankRegion();
      }),
      Char('f'),
      program.Midi({0xFA}),
      Pause{},
      Pause{},
      Char('?'),
      Check([&] {
        menuRow = program.Row(24);
        const std::string page = region();
        EXPECT_EQ(program.Row(2).substr(0, 20), " Keys of the monitor");
        for (const char* says : {"F, F2", "File: append the event lines to monitor.dat", "P, F4",
                                 "Q, F10", "Quit: back to the main menu", "Up, Down", "PgUp, PgDn",
                                 "Home, End", "Space", "?, H"}) {
          EXPECT_NE(page.find(says), std::string::npos) << says << "\n" << page;
        }
      }),
      program.Midi({0xFC, 0xFE}),
      Pause{},
      Pause{},
      Pause{},
      Check([&] {
        EXPECT_EQ(program.Row(2).substr(0, 20), " Keys of the monitor");
        EXPECT_EQ(program.Row(24), menuRow);
        EXPECT_NE(program.Row(25).find("Active Sensing ON"), std::string::npos);
      }),
      Char('x'),  // any key takes the page away: the view is live, with what came meanwhile
      Check([&] {
        EXPECT_EQ(program.Row(22), Padded(" FA  250  Start", 80));
        EXPECT_EQ(program.Row(23), Padded(" FC  252  Stop", 80));
        EXPECT_EQ(program.Row(2), Padded("", 80));
      }),
      Char('q'),
      Char('q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
  EXPECT_EQ(ReadFile(program.state.Monitor.Log.Path).size(), kLogHeader + 2 * kLogLine);
}

TEST(Monitor, QuitWithFileAndPrintOnTurnsBothOff) {
  ProgramFixture program;
  program.input.Script = {
      Char('v'),
      Char('f'),
      Char('p'),
      program.Midi({0xF6}),
      Pause{},
      Pause{},
      Check([&] {
        EXPECT_TRUE(program.SlotCells(10, 16, 0x07));
        EXPECT_TRUE(program.SlotCells(26, 32, 0x07));
      }),
      Char('q'),
      Check([&] {
        EXPECT_EQ(program.state.Monitor.LogOn, 0);
        EXPECT_EQ(program.state.Monitor.PrintOn, 0);
        EXPECT_LT(program.state.Monitor.Log.Descriptor, 0);
      }),
      Char('v'),
      Check([&] {
        EXPECT_TRUE(program.SlotCells(10, 16, 0x70));
        EXPECT_TRUE(program.SlotCells(26, 32, 0x70));
      }),
      program.Midi({0xF6}),
      Pause{},
      Pause{},  // shown, but neither printed nor logged
      Char('q'),
      Char('q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  const std::string line = Padded("F6  246  Tune Request", 41) + "\r\n";
  EXPECT_EQ(ReadFile(program.state.Monitor.Print.Path), line);
  EXPECT_EQ(ReadFile(program.state.Monitor.Log.Path).substr(kLogHeader), line);
}

TEST(Monitor, AChoiceComesBeforeAWaitingByte) {
  ProgramFixture program;
  program.input.Script = {
      Char('v'),
      // A byte and a key arrive together: the pass reads the key and acts first.
      Check([&] {
        program.source->Add(std::vector<std::uint8_t>{0xF8}, program.clock.Now());
        program.input.QueueKey(Char('f'));
      }),
      Pause{},
      Pause{},
      Char('q'),
      Char('q'),
  };
  program.Run();
  // File was switched on first, so the byte's line is in the log.
  EXPECT_EQ(ReadFile(program.state.Monitor.Log.Path).size(), kLogHeader + kLogLine);
}

TEST(Monitor, PointerIsConfinedToTheMenuRowWhileItRuns) {
  ProgramFixture program(EmulatedBehaviour::Intelligent, true);
  program.input.Script = {
      Char('v'),
      MouseStep{MouseEventKind::Move, 5, 10},
      Check([&] { EXPECT_EQ(program.state.Screen.Mouse.Y, 184); }),
      // A click on row 12 is drawn on row 24, but it was made on an event line: no choice.
      ClickAt(12, 77),
      Pause{},
      Check([&] {
        EXPECT_EQ(program.state.Screen.Mouse.Y, 184);
        EXPECT_EQ(program.state.Screen.Mouse.RangeLow, 184);
        EXPECT_EQ(program.Row(24).substr(8, 8), "\xB3 File  ");
      }),
      // On row 24 it chooses slot 10.
      ClickAt(24, 77),
      Check([&] { EXPECT_EQ(program.state.Screen.Mouse.RangeLow, 8); }),
      MouseStep{MouseEventKind::Move, 5, 10},
      Check([&] { EXPECT_EQ(program.state.Screen.Mouse.Y, 32); }),
      Char('q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
}

}  // namespace
}  // namespace varnelodium

namespace varnelodium {
namespace {

// An input that reports one change, as a device does when it is unplugged.
class UnpluggedSource : public MemorySource {
 public:
  std::string TakeNotice() override { return std::exchange(notice_, std::string()); }

 private:
  std::string notice_ = "MIDI input /dev/snd/midiC1D0 unplugged; waiting for it to come back";
};

TEST(MonitorNotice, ChangesOfTheInputShowOnTheNoticeLineOnce) {
  testing::FakeClock clock;
  EmulatedMpu401 emulation(clock, std::make_unique<UnpluggedSource>());
  ProgramState state;
  testing::Wire(state, &emulation, clock);
  ScreenSink sink(state.Screen);
  state.Monitor.Out = &sink;
  ShowInputNotice(state);
  const std::string row = testing::RowText(state.Screen.Console, 25);
  EXPECT_NE(row.find("unplugged; waiting"), std::string::npos) << row;
  EXPECT_EQ(state.Screen.Console.Cells[24][7].Attr, 0x0F);
  ClearNotice(state.Screen);
  ShowInputNotice(state);
  EXPECT_EQ(state.Screen.Console.Cells[24][7], (Cell{' ', 0x07}));
}

}  // namespace
}  // namespace varnelodium
