#include "control/main_menu.h"

#include <gtest/gtest.h>

#include "control/program_fixture.h"

namespace varnelodium {
namespace {

using namespace varnelodium::testing;

constexpr std::uint8_t kOn = 0x07;   // a slot that is on shows in normal colours
constexpr std::uint8_t kOff = 0x70;  // reverse video

TEST(MainMenu, StartsWithTheVersionQueryAndOneBurstAndQuitsWithAReset) {
  ProgramFixture program;
  program.input.Script = {Check([&] {
                            EXPECT_EQ(program.Row(1).substr(0, 40),
                                      " Varnelodium 4.0  MPU Version 1.5 rev A ");
                            // Cells counts from 0 and Row from 1, so this is the last column of
                            // the title row, past the 40 characters compared above.
                            EXPECT_EQ(program.state.Screen.Console.Cells[0][79].Attr, 0x70);
                          }),
                          Char('q')};
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
  // Nothing was taken during the run, so this is its full traffic in order: the query, the burst,
  // then the reset sent by Quit.
  EXPECT_EQ(program.ports->Commands, Concat({kVersionQuery, kBurst, {0xFF}}));
  // Quit leaves a blank screen in normal colours with the cursor home.
  for (const auto& row : program.state.Screen.Console.Cells) {
    for (const Cell& cell : row) EXPECT_EQ(cell, (Cell{' ', 0x07}));
  }
  EXPECT_EQ(CursorRow(program.state.Screen.Console), 1);
  EXPECT_EQ(CursorColumn(program.state.Screen.Console), 1);
}

TEST(MainMenu, PlayAndMetroToggleTheirCommandAndSlot) {
  ProgramFixture program;
  program.input.Script = {
      Check([&] { program.ports->Take(); }),
      Char('p'),
      Check([&] {
        EXPECT_EQ(program.ports->Take(), std::vector<std::uint8_t>{0x02});
        // A slot is eight columns wide with its separator first: slot 6 covers columns 41 to 48,
        // slot 7 covers 49 to 56.
        EXPECT_TRUE(program.SlotCells(42, 48, kOn));
        EXPECT_TRUE(program.SlotCells(41, 41, kOff));  // the separator stays reverse
      }),
      Char('p'),
      Check([&] {
        EXPECT_EQ(program.ports->Take(), std::vector<std::uint8_t>{0x01});
        EXPECT_TRUE(program.SlotCells(42, 48, kOff));
      }),
      FKey(7),
      Check([&] {
        EXPECT_EQ(program.ports->Take(), std::vector<std::uint8_t>{0x85});
        EXPECT_TRUE(program.SlotCells(50, 56, kOn));
      }),
      Char('m'),
      Check([&] {
        EXPECT_EQ(program.ports->Take(), std::vector<std::uint8_t>{0x84});
        EXPECT_TRUE(program.SlotCells(50, 56, kOff));
      }),
      // Keys of no slot send nothing.
      FKey(2),
      FKey(3),
      FKey(4),
      FKey(5),
      FKey(8),
      FKey(9),
      Char('x'),
      Check([&] { EXPECT_TRUE(program.ports->Take().empty()); }),
      Char('Q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.ports->Commands, std::vector<std::uint8_t>{0xFF});
}

TEST(MainMenu, FlagsSurviveTheMonitorWhileTheBarShowsThemOff) {
  ProgramFixture program;
  program.input.Script = {
      Char('p'),  // Play on
      Char('m'),  // Metro on
      Check([&] { program.ports->Take(); }),
      Char('v'),
      Check([&] { EXPECT_EQ(program.ports->Take(), std::vector<std::uint8_t>{0x3F}); }),
      Char('q'),  // back to the main menu
      Check([&] {
        // The burst again, its reset taking the UART-mode path; both slots drawn off.
        EXPECT_EQ(program.ports->Take(), kBurst);
        EXPECT_TRUE(program.SlotCells(42, 48, kOff));
        EXPECT_TRUE(program.SlotCells(50, 56, kOff));
      }),
      Char('p'),
      Check([&] {
        // Play was still on inside the program although its slot was drawn off, so this first key
        // turns it off and sends 0x01. The next one turns it on, sends 0x02 and lights the slot.
        EXPECT_EQ(program.ports->Take(), std::vector<std::uint8_t>{0x01});
        EXPECT_TRUE(program.SlotCells(42, 48, kOff));
      }),
      Char('p'),
      Check([&] {
        EXPECT_EQ(program.ports->Take(), std::vector<std::uint8_t>{0x02});
        EXPECT_TRUE(program.SlotCells(42, 48, kOn));
      }),
      Char('q'),  // Play and Metro on: only the reset is sent
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.ports->Commands, std::vector<std::uint8_t>{0xFF});
}

TEST(MainMenu, UnacknowledgedSetUpIsRepeatedThenGivenUpWithANotice) {
  ProgramFixture program(EmulatedBehaviour::UartOnlyClone);
  program.input.Script = {
      Check([&] {
        std::vector<std::uint8_t> expected = kVersionQuery;
        // The query goes out once and is not repeated with the bursts.
        for (int burst = 0; burst < 3; ++burst) {
          expected.insert(expected.end(), kBurst.begin(), kBurst.end());
        }
        EXPECT_EQ(program.ports->Take(), expected);
        EXPECT_NE(program.Row(25).find("did not acknowledge"), std::string::npos);
        EXPECT_NE(program.Row(1).find("no answer"), std::string::npos) << program.Row(1);
      }),
      Char('v'),
      Char('q'),
      Check([&] {
        // Later entries try one burst only; the menu keeps working.
        const std::vector<std::uint8_t> commands = program.ports->Take();
        // 0x3F comes from entering the monitor, the burst from returning to the menu.
        EXPECT_EQ(commands, Concat({{0x3F}, kBurst}));
      }),
      Char('p'),
      Check([&] { EXPECT_TRUE(program.SlotCells(42, 48, kOn)); }),
      Char('q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
}

// Keys that arrive together (a lone Escape and the key after it, a burst of typing) are each
// taken in a pass of their own, with no wait between them, in the main menu as in the monitor.
TEST(MainMenu, KeysThatArriveTogetherAreTakenWithoutAWaitBetween) {
  ProgramFixture program;
  int waits = 0;
  const auto queue = [&](char first, char second) {
    return Check([&, first, second] {
      program.input.QueueKey(Char(first));
      program.input.QueueKey(Char(second));
      waits = program.clock.Waits();
    });
  };
  const Check noWait([&] { EXPECT_EQ(program.clock.Waits(), waits) << "waited between keys"; });
  program.input.Script = {
      queue('\x1b', 'v'),
      noWait,
      Check([&] { EXPECT_NE(program.Row(24).find("File"), std::string::npos); }),
      queue('x', 'q'),
      noWait,
      Check([&] { EXPECT_NE(program.Row(24).find("Metro"), std::string::npos); }),
      Char('q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
}

std::string Trim(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Without a MIDI input the main menu says so and what to do, in its event region and on row 25,
// and so does row 25 of the monitor.
TEST(NoInput, TheMainMenuAndTheMonitorSaySoAndWhatToDo) {
  ProgramFixture program;
  program.state.Advice = NoInputAdvice();
  const std::string notice =
      "No MIDI input: quit, then start with --midi-in (see varnelodium --list)";
  program.input.Script = {
      Check([&] {
        EXPECT_EQ(Trim(program.Row(3)),
                  "No MIDI input: no --midi-in given, and no ALSA sequencer on this machine.");
        std::string region;
        for (int row = 2; row <= 23; ++row) region += program.Row(row);
        for (const char* says : {"varnelodium --list", "varnelodium --midi-in demo", "Quit (Q)"}) {
          EXPECT_NE(region.find(says), std::string::npos) << says;
        }
        EXPECT_EQ(Trim(program.Row(25)), notice);
        EXPECT_EQ(program.state.Screen.Console.Cells[24][10].Attr, 0x0F);
      }),
      Char('?'),
      Check([&] {
        EXPECT_EQ(Trim(program.Row(2)), "Keys of the main menu (letters in either case)");
      }),
      Char('?'),  // the page goes, and what the region showed is back
      Check([&] {
        EXPECT_EQ(Trim(program.Row(2)), "");
        EXPECT_EQ(Trim(program.Row(3)),
                  "No MIDI input: no --midi-in given, and no ALSA sequencer on this machine.");
        EXPECT_EQ(Trim(program.Row(25)), notice);
      }),
      Char('v'),
      Check([&] {
        for (int row = 2; row <= 23; ++row) EXPECT_EQ(Trim(program.Row(row)), "") << row;
        EXPECT_EQ(Trim(program.Row(25)), notice);
      }),
      Char('q'),
      Check([&] { EXPECT_EQ(Trim(program.Row(25)), notice); }),
      Char('q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
}

// With the program's own sequencer port as the input, the main menu says how to connect a port
// to it, and the monitor's row 25 that nothing has come yet, until the first byte comes.
TEST(NoInput, ASequencerPortToConnectToIsExplainedUntilItsFirstByte) {
  ProgramFixture program;
  program.state.Advice = ConnectAdvice("128:0");
  program.input.Script = {
      Check([&] {
        std::string region;
        for (int row = 2; row <= 23; ++row) region += program.Row(row);
        for (const char* says : {"port 128:0 \"Varnelodium\"", "aconnect -l", "aconnect 20:0 128:0",
                                 "varnelodium --list"}) {
          EXPECT_NE(region.find(says), std::string::npos) << says << "\n" << region;
        }
        EXPECT_EQ(Trim(program.Row(25)), "");
      }),
      Char('v'),
      Check([&] {
        EXPECT_EQ(Trim(program.Row(25)),
                  "Nothing has come in yet: connect a port to 128:0 with aconnect");
      }),
      program.Midi({0xF8}),
      Pause{},
      Pause{},
      Check([&] {
        EXPECT_EQ(Trim(program.Row(23)), "F8  248  Timing Clock");
        EXPECT_EQ(Trim(program.Row(25)), "");
      }),
      Char('q'),
      Check([&] {
        for (int row = 2; row <= 23; ++row) EXPECT_EQ(Trim(program.Row(row)), "") << row;
      }),
      Char('v'),
      Check([&] { EXPECT_EQ(Trim(program.Row(25)), ""); }),
      Char('q'),
      Char('q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
}

TEST(MainMenu, WhatALiveInputSendsMeanwhileIsTakenInAndDropped) {
  ProgramFixture program;
  program.input.Script = {
      program.Midi({0xFE, 0xFE, 0xFE}),  // a keyboard's Active Sensing while the menu waits
      Pause{},
      Check([&] {
        // The source is read dry even though no monitor is open, and the three bytes are counted
        // as dropped instead of staying queued for the next entry.
        EXPECT_EQ(program.source->Remaining(), 0u);
        EXPECT_EQ(program.emulation->DroppedOutsideUart(), 3u);
      }),
      Char('v'),
      Pause{},
      Check([&] {
        // None of it reaches the monitor: nothing on the notice line.
        EXPECT_EQ(program.Row(25).find("Active Sensing"), std::string::npos);
      }),
      Char('q'),
      Char('q'),
  };
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.end->ExitStatus, 0);
}

TEST(MainMenu, ClicksOnBlankSlotsChangeNothing) {
  ProgramFixture program(EmulatedBehaviour::Intelligent, true);
  std::array<Cell, kColumns> bar{};
  program.input.Script = {Check([&] {
    // The set-up bytes are taken and the bar copied before the first click, so that the later
    // check sees the effect of the clicks alone.
    program.ports->Take();
    bar = program.state.Screen.Console.Cells[23];
  })};
  // These slots have no entry in the main menu. The column is near the middle of the slot: slot 2
  // gives 12, within columns 9 to 16.
  for (const int slot : {2, 3, 4, 5, 8, 9}) {
    program.input.Script.push_back(ClickAt(24, 8 * slot - 4));
  }
  program.input.Script.push_back(Check([&] {
    EXPECT_TRUE(program.ports->Take().empty());
    EXPECT_EQ(program.state.Screen.Console.Cells[23], bar);
  }));
  program.input.Script.push_back(ClickAt(24, 77));  // Quit
  program.Run();
  ASSERT_TRUE(program.end);
  EXPECT_EQ(program.ports->Commands, std::vector<std::uint8_t>{0xFF});
}

}  // namespace
}  // namespace varnelodium
