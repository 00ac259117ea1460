/*
 * Checks the drawing of the title bar on row 1, the menu bar on row 24 and the notice on row 25.
 * The console is filled beforehand, and the tests compare it with a copy taken before the call, so
 * a stray write or a scroll shows as a changed row. They also check what a drawing leaves behind:
 * cursor place, current attribute and the LineFull state. The last group runs each drawing
 * function with and without a mouse and counts the calls that reach the service.
 */
#include "screen/screen_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "control/program_state.h"
#include "screen/console_test_support.h"

namespace varnelodium {
namespace {

using testing::AttrAt;
using testing::FillWithRowLetters;
using testing::RowAttrsAre;
using testing::RowText;

// In a PC text attribute the low four bits are the foreground and the next three the background.
// 0x07 is light grey on black, 0x70 swaps the two, and 0x0F adds the bright bit to the foreground.
constexpr std::uint8_t kNormal = 0x07;
constexpr std::uint8_t kReverse = 0x70;
constexpr std::uint8_t kBright = 0x0F;

// Cuts first and pads second, so the result has six characters for any caption: "Seven77" gives
// "Seven7", "View" gets two blanks and an empty caption becomes six blanks.
std::string CaptionField(const std::string& caption) {
  std::string field = caption.substr(0, 6);
  field.resize(6, ' ');
  return field;
}

// Starts each test with a console full of letters in attribute 0x1E. That differs from the three
// attributes above, so an untouched cell can be told from a drawn one.
class ScreenLayoutTest : public ::testing::Test {
 protected:
  ScreenLayoutTest() {
    state.Screen.Captions = {"View", "Play", "", "", "", "Metro", "", "", "", "Quit"};
    FillWithRowLetters(state.Screen.Console);
    // Makes 0x07 the current attribute, the value the tests expect to find again after a drawing.
    SetColours(state.Screen.Console, 7, 0);
  }
  std::string ExpectedBar() const {
    std::string bar;
    for (std::size_t k = 0; k < 10; ++k) {
      bar += k == 0 ? "  " : "\xB3 ";
      bar += CaptionField(state.Screen.Captions[k]);
    }
    return bar;
  }
  ProgramState state;
};

// The title bar
// ------------------------------------------------------------------------------------

TEST_F(ScreenLayoutTest, TitleBarIsRowOneInReverseWithTheTitleFromColumnTwo) {
  const std::string title = "Varnelodium 4.0  MPU Version 1.5 rev A";
  const TextConsole before = state.Screen.Console;
  DrawTitleBar(state.Screen, title);
  // One blank, the title and 79 - size blanks make 80 characters, so the rest of the row must be
  // cleared of the fill letter too.
  EXPECT_EQ(RowText(state.Screen.Console, 1), " " + title + std::string(79 - title.size(), ' '));
  EXPECT_TRUE(RowAttrsAre(state.Screen.Console, 1, 1, 80, kReverse));
  for (int row = 2; row <= kRows; ++row)
    EXPECT_EQ(state.Screen.Console.Cells[row - 1], before.Cells[row - 1]);
  EXPECT_FALSE(state.Screen.Console.CursorVisible);
  EXPECT_EQ(state.Screen.Console.Attr, kNormal);
}

TEST_F(ScreenLayoutTest, TitleLongerThan79IsCutAndStaysOnRowOne) {
  const TextConsole before = state.Screen.Console;
  // Of the 90 characters 79 fit after the leading blank. One more would run on to row 2, which the
  // loop below would notice.
  DrawTitleBar(state.Screen, std::string(90, 'T'));
  EXPECT_EQ(RowText(state.Screen.Console, 1), std::string(1, ' ').append(79, 'T'));
  for (int row = 2; row <= kRows; ++row)
    EXPECT_EQ(state.Screen.Console.Cells[row - 1], before.Cells[row - 1]);
}

// The menu bar
// -------------------------------------------------------------------------------------

TEST_F(ScreenLayoutTest, MenuBarIsEightyReverseCellsAndScrollsNothing) {
  const TextConsole before = state.Screen.Console;
  DrawMenuBar(state.Screen);
  EXPECT_EQ(RowText(state.Screen.Console, 24), ExpectedBar());
  // Index 8 is column 9, where the second slot starts. The cast is needed because a signed char
  // would hold 0xB3 as a negative number.
  EXPECT_EQ(static_cast<std::uint8_t>(RowText(state.Screen.Console, 24)[8]), 0xB3);
  EXPECT_TRUE(RowAttrsAre(state.Screen.Console, 24, 1, 80, kReverse));
  for (int row = 1; row <= kRows; ++row) {
    if (row != 24) {
      EXPECT_EQ(state.Screen.Console.Cells[row - 1], before.Cells[row - 1]) << "row " << row;
    }
  }
  // The 80th character fills the row, but the change of line is held back: LineFull is set and Row
  // stays 24, while the cursor functions give row 24, column 1. Moving on at once would disturb
  // the rows below.
  EXPECT_TRUE(state.Screen.Console.LineFull);
  EXPECT_EQ(state.Screen.Console.Row, 24);
  EXPECT_EQ(CursorRow(state.Screen.Console), 24);
  EXPECT_EQ(CursorColumn(state.Screen.Console), 1);
  EXPECT_EQ(state.Screen.Console.Attr, kNormal);
}

TEST_F(ScreenLayoutTest, EmptyAndOverlongCaptionsFillSixCells) {
  // Covers both sides of the six-cell limit: "Six666" fits exactly, "Seven77" loses one character
  // and the empty captions leave blanks.
  state.Screen.Captions = {"", "Seven77", "Exactly", "Six666", "", "", "", "", "", "LongerStill"};
  DrawMenuBar(state.Screen);
  const std::string bar = RowText(state.Screen.Console, 24);
  EXPECT_EQ(bar.substr(0, 8), "        ");
  EXPECT_EQ(bar.substr(8, 8), "\xB3 Seven7");
  EXPECT_EQ(bar.substr(16, 8), "\xB3 Exactl");
  EXPECT_EQ(bar.substr(24, 8), "\xB3 Six666");
  EXPECT_EQ(bar.substr(72, 8), "\xB3 Longer");
}

// Slots on and off
// ---------------------------------------------------------------------------------

class SlotHighlight : public ScreenLayoutTest, public ::testing::WithParamInterface<int> {};

TEST_P(SlotHighlight, RewritesTheBlankAndCaptionCellsOnly) {
  const int slot = GetParam();
  DrawMenuBar(state.Screen);
  // Taken after the menu bar is drawn, since it is the state that UnhighlightSlot must bring back
  // cell for cell.
  const TextConsole bar = state.Screen.Console;
  HighlightSlot(state.Screen, slot);
  // Slot 2 lights columns 10 to 16. Column 9, its vertical line, stays in reverse. Slot 1 gives 2
  // to 8 and slot 10 gives 74 to 80.
  const int first = 8 * slot - 6;  // the blank cell
  for (int column = 1; column <= 80; ++column) {
    const bool lit = column >= first && column <= 8 * slot;
    EXPECT_EQ(AttrAt(state.Screen.Console, 24, column), lit ? kNormal : kReverse)
        << "column " << column;
  }
  // Only the attributes may change; the text of the bar has to read as before.
  EXPECT_EQ(RowText(state.Screen.Console, 24), ExpectedBar());
  EXPECT_EQ(state.Screen.Console.Attr, kNormal);
  EXPECT_FALSE(state.Screen.Console.CursorVisible);
  for (int row = 1; row <= kRows; ++row) {
    if (row != 24) {
      EXPECT_EQ(state.Screen.Console.Cells[row - 1], bar.Cells[row - 1]);
    }
  }

  UnhighlightSlot(state.Screen, slot);
  EXPECT_EQ(state.Screen.Console.Cells, bar.Cells);
  EXPECT_EQ(state.Screen.Console.Attr, kNormal);
}

// These are the four slots with captions in the fixture. Slot 1 has no vertical line before it,
// and slot 10 ends in column 80, where a write could trigger a change of line.
INSTANTIATE_TEST_SUITE_P(Slots, SlotHighlight, ::testing::Values(1, 2, 6, 10),
                         [](const auto& p) { return "Slot" + std::to_string(p.param); });

TEST_F(ScreenLayoutTest, SlotNumbersOutsideOneToTenDoNothing) {
  DrawMenuBar(state.Screen);
  const TextConsole bar = state.Screen.Console;
  // The nearest numbers on both sides of the valid range, and a negative one.
  for (int slot : {0, 11, -1}) {
    HighlightSlot(state.Screen, slot);
    UnhighlightSlot(state.Screen, slot);
  }
  EXPECT_EQ(state.Screen.Console.Cells, bar.Cells);
}

// The notice
// ---------------------------------------------------------------------------------------

struct NoticeCase {
  // column is the expected first cell of the notice, counted from 1.
  std::size_t length;
  int column;
};

void PrintTo(const NoticeCase& c, std::ostream* out) {
  *out << "length" << c.length << "_column" << c.column;
}

class NoticeColumn : public ScreenLayoutTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeColumn, CentresHalfToEvenAndTouchesOnlyItsCells) {
  const NoticeCase& c = GetParam();
  // A place that drawing on row 25 would not reach by itself, so finding the cursor there
  // afterwards shows that it was put back.
  MoveCursor(state.Screen.Console, 23, 17);
  const TextConsole before = state.Screen.Console;
  ShowNotice(state.Screen, std::string(c.length, 'N'));

  // A notice longer than the row is cut: 95 characters show as 80.
  const int shown = static_cast<int>(std::min<std::size_t>(c.length, 80));
  for (int column = 1; column <= 80; ++column) {
    const bool inNotice = column >= c.column && column < c.column + shown;
    const Cell expected = inNotice ? Cell{'N', kBright} : before.Cells[24][column - 1];
    ASSERT_EQ(state.Screen.Console.Cells[24][column - 1], expected) << "column " << column;
  }
  for (int row = 1; row <= 24; ++row)
    EXPECT_EQ(state.Screen.Console.Cells[row - 1], before.Cells[row - 1]);
  EXPECT_EQ(CursorRow(state.Screen.Console), 23);
  EXPECT_EQ(CursorColumn(state.Screen.Console), 17);
  EXPECT_EQ(state.Screen.Console.Attr, kNormal);
}

// The columns fit 40 - length / 2, with halves rounded to the even number and 1 as the lowest
// result. Length 15 has 7.5, rounded to 8, so column 32; 17 has 8.5, also 8, so 32 again; 19 has
// 9.5, rounded to 10, so 30. Length 79 would give 0 and 95 would give -8, and both become 1.
INSTANTIATE_TEST_SUITE_P(Lengths, NoticeColumn,
                         ::testing::Values(NoticeCase{0, 40}, NoticeCase{15, 32},
                                           NoticeCase{16, 32}, NoticeCase{17, 32},
                                           NoticeCase{18, 31}, NoticeCase{19, 30},
                                           NoticeCase{78, 1}, NoticeCase{79, 1}, NoticeCase{80, 1},
                                           NoticeCase{95, 1}),
                         [](const auto& p) { return "Length" + std::to_string(p.param.length); });

TEST_F(ScreenLayoutTest, ActiveSensingNoticeAfterTheMenuBarComesBackToRow24) {
  DrawMenuBar(state.Screen);
  ShowNotice(state.Screen, "Active Sensing ON");
  // The text has 17 characters, so it fills columns 32 to 48; substr counts from 0 and starts at
  // 31.
  EXPECT_EQ(RowText(state.Screen.Console, 25).substr(31, 17), "Active Sensing ON");
  EXPECT_TRUE(RowAttrsAre(state.Screen.Console, 25, 32, 48, kBright));
  // The cells on either side keep the fill attribute, so the notice clears nothing around itself.
  EXPECT_EQ(AttrAt(state.Screen.Console, 25, 31), 0x1E);
  EXPECT_EQ(AttrAt(state.Screen.Console, 25, 49), 0x1E);
  // The cursor returns as a plain position at row 24, column 1. The held-back change of line from
  // the menu bar is not restored.
  EXPECT_FALSE(state.Screen.Console.LineFull);
  EXPECT_EQ(state.Screen.Console.Row, 24);
  EXPECT_EQ(state.Screen.Console.Column, 1);
}

TEST_F(ScreenLayoutTest, ClearNoticeRightAfterTheMenuBarRestoresColumnOneAndScrollsNothing) {
  DrawMenuBar(state.Screen);
  const TextConsole bar = state.Screen.Console;
  ClearNotice(state.Screen);
  // Blanking the row includes the last cell of the screen. If that write made the console scroll,
  // the rows compared below would move up by one.
  EXPECT_EQ(RowText(state.Screen.Console, 25), std::string(80, ' '));
  EXPECT_TRUE(RowAttrsAre(state.Screen.Console, 25, 1, 80, kNormal));
  for (int row = 1; row <= 24; ++row)
    EXPECT_EQ(state.Screen.Console.Cells[row - 1], bar.Cells[row - 1]);
  EXPECT_FALSE(state.Screen.Console.LineFull);
  EXPECT_EQ(state.Screen.Console.Row, 24);
  EXPECT_EQ(state.Screen.Console.Column, 1);
  EXPECT_EQ(state.Screen.Console.Attr, kNormal);
}

// The pointer around the writes
// --------------------------------------------------------------------

struct DrawingCase {
  // One drawing function with fixed arguments, wrapped so that both mouse tests can run it on a
  // state of their own.
  const char* name;
  std::function<void(ProgramState&)> draw;
};

void PrintTo(const DrawingCase& c, std::ostream* out) {
  *out << c.name;
}

class DrawingAndMouse : public ScreenLayoutTest, public ::testing::WithParamInterface<DrawingCase> {
 protected:
  // The service is installed, but MousePresent is a separate value that each test sets. A call
  // made in spite of MousePresent being 0 would therefore reach the service and be counted.
  DrawingAndMouse() { state.Screen.Mouse.Installed = true; }
};

TEST_P(DrawingAndMouse, NoMouseCallWithoutAMouse) {
  state.Screen.MousePresent = 0;
  // Tries both states, since a stray hide would show only on a visible pointer and a stray show
  // only on a hidden one.
  for (bool visible : {false, true}) {
    state.Screen.Mouse.Visible = visible;
    GetParam().draw(state);
    EXPECT_EQ(state.Screen.Mouse.Visible, visible);
    EXPECT_EQ(state.Screen.Mouse.ServiceCalls, 0u);
  }
}

TEST_P(DrawingAndMouse, HidesThenShowsThePointerOnce) {
  state.Screen.MousePresent = True;
  // Set directly and not through MouseInit and MouseShow, whose own calls would add to the count
  // checked below.
  state.Screen.Mouse.Visible = true;
  GetParam().draw(state);
  EXPECT_TRUE(state.Screen.Mouse.Visible);
  // One call to hide and one to show. A higher count would mean that the pointer is switched more
  // than once within a single drawing.
  EXPECT_EQ(state.Screen.Mouse.ServiceCalls, 2u);
}

// Slot 3 is a valid slot with an empty caption, so its two cases still have cells to write.
INSTANTIATE_TEST_SUITE_P(
    Operations, DrawingAndMouse,
    ::testing::Values(
        DrawingCase{"DrawTitleBar", [](ProgramState& s) { DrawTitleBar(s.Screen, "Title"); }},
        DrawingCase{"DrawMenuBar", [](ProgramState& s) { DrawMenuBar(s.Screen); }},
        DrawingCase{"HighlightSlot", [](ProgramState& s) { HighlightSlot(s.Screen, 3); }},
        DrawingCase{"UnhighlightSlot", [](ProgramState& s) { UnhighlightSlot(s.Screen, 3); }},
        DrawingCase{"ShowNotice",
                    [](ProgramState& s) { ShowNotice(s.Screen, "Active Sensing ON"); }},
        DrawingCase{"ClearNotice", [](ProgramState& s) { ClearNotice(s.Screen); }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace varnelodium
