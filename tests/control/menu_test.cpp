/*
 * Checks how keys and mouse releases become slot numbers from 1 to 10. LoadMenu puts a table's
 * captions and function-key strings into the program state, and PollMenuChoice then turns what the
 * input delivers into a slot, or 0 when there is no choice. Function keys take the same way as
 * letters: pressing one yields its bound string, such as V for F1 in the main menu. The fixture
 * drives single passes, so no event loop runs here.
 */
#include "control/menu.h"

#include <gtest/gtest.h>

#include "control/program_state.h"
#include "support/fake_clock.h"
#include "support/fake_input.h"
#include "support/scripted_device.h"
#include "support/wiring.h"

namespace varnelodium {
namespace {

using namespace varnelodium::testing;

class MenuTest : public ::testing::Test {
 protected:
  // Call this before LoadMenu or a poll: until then there is no input object. The fixture keeps
  // ownership, and state.Io.Input gets a plain pointer to it.
  void SetUpInput(bool mouse) {
    input = std::make_unique<FakeInput>(mouse);
    state.Io.Input = input.get();
    testing::Wire(state, &device, clock);
    state.Screen.Mouse.Installed = mouse;
    MouseInit(state.Screen.Mouse, state.Screen.MousePresent);
  }
  // Runs passes until the script is used up (and one more), collecting the non-zero choices.
  std::vector<int> Choices(const MenuTable& table) {
    std::vector<int> choices;
    while (!input->Script.empty()) {
      if (const Int16 choice = PollMenuChoice(state, table); choice > 0) choices.push_back(choice);
    }
    // Input pumped in one pass may be read in a later one, so a few passes follow after the script
    // has run empty.
    for (int i = 0; i < 4; ++i) {
      if (const Int16 choice = PollMenuChoice(state, table); choice > 0) choices.push_back(choice);
    }
    return choices;
  }
  ProgramState state;
  ScriptedDevice device;
  FakeClock clock;
  std::unique_ptr<FakeInput> input;
};

struct KeyCase {
  const char* name;
  bool monitor;  // which mode's slots are loaded
  std::vector<InputStep> script;
  // Slot numbers in order; inputs that choose nothing leave no entry.
  std::vector<int> expected;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.name;
}

class KeyChoices : public MenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyChoices, BecomeSlotsOfTheLoadedMenu) {
  const KeyCase& c = GetParam();
  SetUpInput(false);
  const MenuTable& table = c.monitor ? MonitorSlots : MainMenuSlots;
  LoadMenu(state, table);
  input->Script.assign(c.script.begin(), c.script.end());
  EXPECT_EQ(Choices(table), c.expected);
}

// With the monitor's slots, f gives 2, P and p give 4 and Q gives 10, while v and m belong to the
// main menu and drop out, so six keys leave four choices.
INSTANTIATE_TEST_SUITE_P(
    Menu, KeyChoices,
    ::testing::Values(KeyCase{"MainLettersBothCases",
                              false,
                              {Char('v'), Char('V'), Char('p'), Char('M'), Char('q')},
                              {1, 1, 6, 7, 10}},
                      KeyCase{"MonitorLettersBothCases",
                              true,
                              {Char('f'), Char('P'), Char('p'), Char('Q'), Char('v'), Char('m')},
                              {2, 4, 4, 10}},
                      KeyCase{"MainFunctionKeys",
                              false,
                              {FKey(1), FKey(2), FKey(3), FKey(4), FKey(5), FKey(6), FKey(7),
                               FKey(8), FKey(9), FKey(10)},
                              {1, 6, 7, 10}},
                      KeyCase{"MonitorFunctionKeys",
                              true,
                              {FKey(1), FKey(2), FKey(3), FKey(4), FKey(5), FKey(6), FKey(7),
                               FKey(8), FKey(9), FKey(10)},
                              {2, 4, 10}},
                      KeyCase{"OtherKeysReadAndIgnored",
                              false,
                              {Char('1'), Char('\r'), OtherKey(72), Char(' '), Char('v')},
                              {1}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MenuTest, PollKeyDeliversBindingsAndScanCodes) {
  SetUpInput(false);
  BindFunctionKey(state, 3, "ABCDEFGHIJKLMNOPQRS");  // cut to 15 characters
  // Keys are numbered from 1 but stored from 0, so F3 is Keys[2].
  EXPECT_EQ(state.Keys.Keys[2], "ABCDEFGHIJKLMNO");
  BindFunctionKey(state, 1, "XY");
  input->Script = {FKey(1), Char('z'), FKey(2), FKey(10), OtherKey(80)};
  std::vector<std::string> keys;
  // Five script steps give six strings, as F1 yields X and then Y; the last two calls find
  // nothing. F2 and F10 have no binding and come as a zero byte and their scan code.
  for (int i = 0; i < 8; ++i) {
    input->Pump(state.Screen.Mouse);
    keys.push_back(PollKey(state));
  }
  // The binding's characters come one per call before the key that follows.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"X", "Y", "z", std::string("\0\x3C", 2),
                                      std::string("\0\x44", 2), std::string("\0\x50", 2), "", ""}));
}

TEST_F(MenuTest, LoadMenuEmptiesTheBindingsItLeavesBlank) {
  SetUpInput(false);
  LoadMenu(state, MainMenuSlots);
  EXPECT_EQ(state.Keys.Keys[0], "V");
  EXPECT_EQ(state.Screen.Captions[6], "Metro");
  // Loaded over the first menu without clearing: F1 and its caption must not survive, or the key
  // would still deliver the V of View.
  LoadMenu(state, MonitorSlots);
  EXPECT_EQ(state.Keys.Keys[0], "");
  EXPECT_EQ(state.Keys.Keys[1], "F");
  EXPECT_EQ(state.Screen.Captions[0], "");
  EXPECT_EQ(state.Screen.Captions[3], "Print");
}

TEST(SlotAtPixelTest, EightColumnsASlot) {
  // A slot is eight columns of eight pixels, 64 in all: x 63 is the last of slot 1, and 632 / 64 +
  // 1 is 10.
  const std::vector<std::pair<int, int>> cases = {{0, 1}, {63, 1}, {64, 2}, {632, 10}, {639, 10}};
  for (const auto& [x, slot] : cases) EXPECT_EQ(SlotAtPixel(static_cast<Int16>(x)), slot) << x;
}

struct MouseCase {
  const char* name;
  std::vector<InputStep> script;
  std::vector<int> expected;
};

void PrintTo(const MouseCase& c, std::ostream* out) {
  *out << c.name;
}

class MouseChoices : public MenuTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseChoices, ReleasesOnRowTwentyFourChooseSlots) {
  SetUpInput(true);
  LoadMenu(state, MainMenuSlots);
  input->Script.assign(GetParam().script.begin(), GetParam().script.end());
  EXPECT_EQ(Choices(MainMenuSlots), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MouseChoices,
    ::testing::Values(
        // Columns 8 and 9 are x 56 and 64; column 80 is x 632.
        MouseCase{"SlotEdges", {ClickAt(24, 8), ClickAt(24, 9), ClickAt(24, 80)}, {1, 2, 10}},
        MouseCase{"OtherRowDroppedThenKeyRead", {ClickAt(23, 1), Char('m')}, {7}},
        MouseCase{"BlankSlotIsStillAChoice", {ClickAt(24, 20)}, {3}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MenuTest, SeveralReleasesCountAsOneAtTheLastPosition) {
  SetUpInput(true);
  LoadMenu(state, MainMenuSlots);
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftClick, 24, 1);
  // Column 50 starts at x 392, and 392 / 64 + 1 is slot 7; column 1 would have been slot 1.
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftClick, 24, 50);
  EXPECT_EQ(PollMenuChoice(state, MainMenuSlots), 7);
  // One poll used up both releases.
  EXPECT_EQ(PollMenuChoice(state, MainMenuSlots), 0);
}

TEST_F(MenuTest, MouseBeforeKeyInOnePass) {
  SetUpInput(true);
  LoadMenu(state, MainMenuSlots);
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftClick, 24, 75);
  input->Script = {Char('v')};  // queued by the first pump, read by the second pass
  EXPECT_EQ(PollMenuChoice(state, MainMenuSlots), 10);
  EXPECT_EQ(PollMenuChoice(state, MainMenuSlots), 1);
}

TEST_F(MenuTest, WithoutAMouseOnlyTheKeyboardChooses) {
  SetUpInput(false);
  LoadMenu(state, MainMenuSlots);
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftClick, 24, 75);
  EXPECT_EQ(state.Screen.MousePresent, 0);
  // The same click gives slot 10 in the test above, where a mouse is installed.
  EXPECT_EQ(PollMenuChoice(state, MainMenuSlots), 0);
}

}  // namespace
}  // namespace varnelodium
