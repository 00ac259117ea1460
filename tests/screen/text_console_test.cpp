/*
 * Checks how a TextConsole of 25 rows by 80 columns is written to, scrolled and cleared, and where
 * the cursor ends up. Many tests first fill every row with its own letter, so a moved row can be
 * recognised by its content, and then compare cells and cursor with the expected screen. EndLine
 * scrolls rows 1 to 24, the TextWindow, and leaves row 25 alone. Filling column 80 sets LineFull
 * and postpones the line end until another character arrives; MoveCursor and ClearScreen cancel
 * it. Most expected results come from case tables, but the ScrollUpAndWrite suite computes its own
 * by running the separate operations on a copy.
 */
#include "screen/text_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "screen/console_test_support.h"

namespace varnelodium {
namespace {

using testing::AttrAt;
using testing::FillWithRowLetters;
using testing::RowAttrsAre;
using testing::RowText;

// Rows count from 1, so row 1 gives eighty 'A's and row 25 eighty 'Y's.
std::string Letters(int row) {
  return std::string(kColumns, static_cast<char>('A' + row - 1));
}

// Writing in column 80 ----------------------------------------------------------------------------

struct LineFullCase {
  int row;
  int reportedRow;  // CursorRow in the LineFull state: the row EndLine would reach
  // True for rows 24 and 25, where ending the line shifts rows 1 to 24 up instead of moving the
  // cursor further down.
  bool windowScrolls;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of the
// case type. Without it, a failing parameter would be shown as raw bytes.
void PrintTo(const LineFullCase& c, std::ostream* out) {
  *out << "row" << c.row << "_reported" << c.reportedRow
       << (c.windowScrolls ? "_scrolling" : "_fixed");
}

class LineFull : public ::testing::TestWithParam<LineFullCase> {
 protected:
  void SetUp() override { FillWithRowLetters(console); }
  TextConsole console;
};

TEST_P(LineFull, StaysOnTheRowAndReportsWhereTheNextCharacterGoes) {
  const LineFullCase& c = GetParam();
  // Taken before the write, so the loop below can show that filling column 80 scrolls nothing,
  // even on rows 24 and 25.
  const TextConsole before = console;
  MoveCursor(console, c.row, 80);
  WriteText(console, "x");

  EXPECT_TRUE(console.LineFull);
  EXPECT_EQ(CursorRow(console), c.reportedRow);
  // The reported position is that of the next character, not the last one. After 'x' in row 25,
  // column 80, it is row 24, column 1, although nothing has scrolled yet.
  EXPECT_EQ(CursorColumn(console), 1);
  EXPECT_EQ(console.Cells[c.row - 1][79].Char, 'x');
  for (int row = 1; row <= kRows; ++row) {
    if (row != c.row) {
      EXPECT_EQ(console.Cells[row - 1], before.Cells[row - 1]) << "row " << row;
    }
  }
}

TEST_P(LineFull, OneMoreCharacterEndsTheLineFirst) {
  const LineFullCase& c = GetParam();
  MoveCursor(console, c.row, 80);
  WriteText(console, "x");
  // The postponed line end runs before 'y' is stored. Starting from row 25, the TextWindow
  // scrolls, 'y' lands in row 24, column 1, and the cursor then stands in column 2.
  WriteText(console, "y");

  EXPECT_FALSE(console.LineFull);
  EXPECT_EQ(CursorRow(console), c.reportedRow);
  EXPECT_EQ(CursorColumn(console), 2);
  EXPECT_EQ(console.Cells[c.reportedRow - 1][0].Char, 'y');
  // The TextWindow scrolled exactly when the row was 24 or 25: row 1 then holds row 2's letters.
  const int rowOneSource = c.windowScrolls ? 2 : 1;
  // Only columns 2 to 79 are compared, because 'x' is still in column 80 of row 1 or row 25 when
  // the case started there.
  EXPECT_EQ(RowText(console, 1).substr(1, 78), Letters(rowOneSource).substr(1, 78));
  EXPECT_EQ(RowText(console, 25).substr(1, 78), Letters(25).substr(1, 78));
}

// The test name is built from the row alone, so a second case with the same row would clash:
// GoogleTest needs unique names within a suite.
INSTANTIATE_TEST_SUITE_P(Rows, LineFull,
                         ::testing::Values(LineFullCase{1, 2, false}, LineFullCase{23, 24, false},
                                           LineFullCase{24, 24, true}, LineFullCase{25, 24, true}),
                         [](const auto& p) { return "Row" + std::to_string(p.param.row); });

TEST(LineFullState, MoveCursorEndsIt) {
  TextConsole console;
  MoveCursor(console, 24, 80);
  WriteText(console, "x");
  // Moving to the very cell just filled still ends the state. The column tells the difference:
  // LineFull would report row 24, column 1, not column 80.
  MoveCursor(console, 24, 80);
  EXPECT_FALSE(console.LineFull);
  EXPECT_EQ(CursorRow(console), 24);
  EXPECT_EQ(CursorColumn(console), 80);
}

TEST(LineFullState, AllEightyCellsOfRow25LeaveTheRestAlone) {
  TextConsole console;
  FillWithRowLetters(console);
  const TextConsole before = console;
  MoveCursor(console, 25, 1);
  // Eighty characters from column 1 fit exactly and leave the scroll pending. One more would shift
  // rows 1 to 24 and fail the loop below.
  WriteText(console, std::string(80, '-'));
  EXPECT_EQ(RowText(console, 25), std::string(80, '-'));
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(console.Cells[row - 1], before.Cells[row - 1]);
}

// EndLine -----------------------------------------------------------------------------------------

struct EndLineCase {
  int row;
  bool windowScrolls;
};

void PrintTo(const EndLineCase& c, std::ostream* out) {
  *out << "row" << c.row << (c.windowScrolls ? "_scrolling" : "_fixed");
}

class EndLineOn : public ::testing::TestWithParam<EndLineCase> {};

TEST_P(EndLineOn, MovesToTheNextRowOrScrollsTheTextWindow) {
  const EndLineCase& c = GetParam();
  TextConsole console;
  FillWithRowLetters(console);
  SetColours(console, 2, 4);  // 0x42, the colours of the new bottom line
  // Starting in column 5 makes the return to column 1 observable.
  MoveCursor(console, c.row, 5);
  EndLine(console);

  // Row 23 gets here by moving down, row 24 by scrolling in place, and row 25 by going back up
  // into the TextWindow.
  EXPECT_EQ(CursorRow(console), 24);
  EXPECT_EQ(CursorColumn(console), 1);
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(RowText(console, row), Letters(c.windowScrolls ? row + 1 : row)) << "row " << row;
  }
  if (c.windowScrolls) {
    EXPECT_EQ(RowText(console, 24), std::string(80, ' '));
    EXPECT_TRUE(RowAttrsAre(console, 24, 1, 80, 0x42));
  } else {
    EXPECT_EQ(RowText(console, 24), Letters(24));
  }
  EXPECT_EQ(RowText(console, 25), Letters(25));
  // Still the colours of the fill, so SetColours has affected only the new bottom line.
  EXPECT_TRUE(RowAttrsAre(console, 25, 1, 80, 0x1E));
}

INSTANTIATE_TEST_SUITE_P(Rows, EndLineOn,
                         ::testing::Values(EndLineCase{23, false}, EndLineCase{24, true},
                                           EndLineCase{25, true}),
                         [](const auto& p) { return "Row" + std::to_string(p.param.row); });

// ScrollRegion ------------------------------------------------------------------------------------

struct ScrollCase {
  const char* name;
  // The edges are inclusive and count from 1. With service 6, lines is the distance to scroll up,
  // and 0 blanks the whole rectangle.
  int top, left, bottom, right, lines, service;
  // What row r of the expected screen holds: a row of letters, or blanks in 0x07.
  int firstBlankRow;  // rows from here to lastBlankRow are blank (0 when none)
  int lastBlankRow;
  int shift;  // rows between the moved area's rows and their source
  // Both are 0 when nothing moves, which matches no row because the loop starts at 1.
  int movedTop, movedBottom;
  int left1, right1;  // the columns the operation touches
};

void PrintTo(const ScrollCase& c, std::ostream* out) {
  *out << c.name;
}

class ScrollRegionCases : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollRegionCases, MovesOrBlanksOnlyTheRectangle) {
  const ScrollCase& c = GetParam();
  TextConsole console;
  FillWithRowLetters(console);
  // This gives 0x24, which differs from the fill's 0x1E and from the 0x07 of blanked cells, so
  // blanking in the current colours would be noticed.
  SetColours(console, 4, 2);
  MoveCursor(console, 12, 34);
  const std::uint8_t colours = console.Attr;
  ScrollRegion(console, c.top, c.left, c.bottom, c.right, c.lines, c.service);

  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      Cell expected{static_cast<std::uint8_t>('A' + row - 1), 0x1E};
      const bool inColumns = column >= c.left1 && column <= c.right1;
      if (inColumns && row >= c.movedTop && row <= c.movedBottom) {
        // In EventRegionUpOneLine, row 2 is expected to hold 'A' + 1 + 1, which is 'C', the letter
        // of row 3.
        expected.Char = static_cast<std::uint8_t>('A' + row - 1 + c.shift);
      }
      if (inColumns && row >= c.firstBlankRow && row <= c.lastBlankRow) expected = Cell{' ', 0x07};
      // ASSERT stops at the first wrong cell, so one misplaced rectangle does not produce hundreds
      // of messages.
      ASSERT_EQ(console.Cells[row - 1][column - 1], expected) << "row " << row << " col " << column;
    }
  }
  EXPECT_EQ(console.Attr, colours);
  EXPECT_EQ(CursorRow(console), 12);
  EXPECT_EQ(CursorColumn(console), 34);
}

// LowEightBitsOnly repeats the first case with multiples of 256 added: 258 counts as 2, 1104 as 80
// and 262 as 6. Nine lines in a rectangle three rows high leave nothing to move, so it is all
// blanked. Edges of 0 and 200 are clipped to the screen, while a top below the bottom changes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, ScrollRegionCases,
    ::testing::Values(
        ScrollCase{"EventRegionUpOneLine", 2, 1, 23, 80, 1, 6, 23, 23, 1, 2, 22, 1, 80},
        ScrollCase{"EventRegionBlanked", 2, 1, 23, 80, 0, 6, 2, 23, 0, 0, 0, 1, 80},
        ScrollCase{"LowEightBitsOnly", 2 + 256, 1 + 512, 23 + 256, 80 + 1024, 1 + 256, 6 + 256, 23,
                   23, 1, 2, 22, 1, 80},
        ScrollCase{"PartOfTheWidth", 5, 10, 8, 20, 1, 6, 8, 8, 1, 5, 7, 10, 20},
        ScrollCase{"TwoLines", 2, 1, 23, 80, 2, 6, 22, 23, 2, 2, 21, 1, 80},
        ScrollCase{"LinesBeyondTheHeightBlank", 2, 1, 4, 80, 9, 6, 2, 4, 0, 0, 0, 1, 80},
        ScrollCase{"ClippedToTheScreen", 0, 0, 200, 200, 1, 6, 25, 25, 1, 1, 24, 1, 80},
        ScrollCase{"EmptyRectangleDoesNothing", 10, 1, 9, 80, 1, 6, 0, 0, 0, 0, 0, 1, 80},
        ScrollCase{"OtherServiceDoesNothing", 2, 1, 23, 80, 1, 7, 0, 0, 0, 0, 0, 1, 80}),
    [](const auto& p) { return std::string(p.param.name); });

// ScrollUpAndWrite --------------------------------------------------------------------------------

enum class Before { Nothing, ChangesTaken, OtherScrollPending, LineFull };

struct StepCase {
  const char* name;
  Before before;
  // The region spans the full width, so only its rows are given. The text goes to the bottom row,
  // and visibility is 0 to hide the cursor or 1 to show it.
  int top, bottom, column, visibility;
  std::string text;
};

void PrintTo(const StepCase& c, std::ostream* out) {
  *out << c.name;
}

class ScrollUpAndWriteCases : public ::testing::TestWithParam<StepCase> {};

// The one step leaves the console exactly as the four operations it stands for do: the cells, the
// cursor and the changes the display will take.
TEST_P(ScrollUpAndWriteCases, LeavesTheConsoleAsTheFourOperationsDo) {
  const StepCase& c = GetParam();
  TextConsole stepped;
  FillWithRowLetters(stepped);
  SetColours(stepped, 14, 1);
  switch (c.before) {
    case Before::Nothing:
      break;
    case Before::ChangesTaken:
      TakeChanges(stepped);
      break;
    case Before::OtherScrollPending:
      TakeChanges(stepped);
      // This leaves a scroll of rows 1 to 10 by two lines pending, which matches the step's region
      // and distance in neither respect.
      ScrollRegion(stepped, 1, 1, 10, 80, 2, ScrollUpService);
      break;
    case Before::LineFull:
      MoveCursor(stepped, 5, 80);
      WriteText(stepped, "x");
      break;
  }
  // Copied after the preparation, so both consoles start with the same cells, cursor and pending
  // changes.
  TextConsole expected = stepped;
  ScrollRegion(expected, c.top, 1, c.bottom, kColumns, 1, ScrollUpService);
  MoveCursor(expected, c.bottom, c.column, c.visibility);
  WriteText(expected, c.text);
  EndLine(expected);
  const std::uint64_t generation = stepped.Generation;
  ScrollUpAndWrite(stepped, c.top, c.bottom, c.column, c.visibility, c.text);

  EXPECT_EQ(stepped.Cells, expected.Cells);
  // The comparison above already covers the characters; this loop names the row that differs.
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(RowText(stepped, row), RowText(expected, row)) << "row " << row;
  }
  EXPECT_EQ(stepped.Row, expected.Row);
  EXPECT_EQ(stepped.Column, expected.Column);
  EXPECT_EQ(stepped.LineFull, expected.LineFull);
  EXPECT_EQ(stepped.CursorVisible, expected.CursorVisible);
  EXPECT_EQ(stepped.Attr, expected.Attr);
  EXPECT_EQ(stepped.DirtyRows, expected.DirtyRows);
  EXPECT_EQ(stepped.ScrollTop, expected.ScrollTop);
  EXPECT_EQ(stepped.ScrollBottom, expected.ScrollBottom);
  EXPECT_EQ(stepped.ScrollCount, expected.ScrollCount);
  // Generation only has to rise. It is not compared with the copy, so the single step need not
  // advance it by the same amount as four operations.
  EXPECT_GT(stepped.Generation, generation);
}

// This is 41 characters long, the width of the template in EventTemplateLine. From column 40 it
// ends exactly in column 80; from column 41 it is one character too long.
const std::string kEventLine = "90  144  Note ON on Channel 1            ";

// In TextTooLongRunsOn only 40 cells remain, so WriteText starts the text on row 24, and EndLine
// then scrolls the TextWindow. RegionToRow24ScrollsTheTextWindow also scrolls twice: once for the
// region and once for the line end at row 24.
INSTANTIATE_TEST_SUITE_P(
    Steps, ScrollUpAndWriteCases,
    ::testing::Values(
        StepCase{"EventLine", Before::Nothing, 2, 23, 2, 0, kEventLine},
        StepCase{"EventLineAfterAFrame", Before::ChangesTaken, 2, 23, 2, 0, kEventLine},
        StepCase{"AnotherScrollPending", Before::OtherScrollPending, 2, 23, 2, 0, kEventLine},
        StepCase{"FromLineFull", Before::LineFull, 2, 23, 2, 0, kEventLine},
        StepCase{"CursorShown", Before::ChangesTaken, 2, 23, 2, 1, kEventLine},
        StepCase{"TextToColumn80", Before::ChangesTaken, 3, 12, 40, 0, kEventLine},
        StepCase{"TextFromColumn1", Before::ChangesTaken, 1, 2, 1, 0, std::string(80, '*')},
        StepCase{"TextTooLongRunsOn", Before::ChangesTaken, 2, 23, 41, 0, kEventLine},
        StepCase{"NoText", Before::ChangesTaken, 2, 23, 2, 0, ""},
        StepCase{"OneRowRegionIsBlanked", Before::ChangesTaken, 7, 7, 2, 0, kEventLine},
        StepCase{"RegionToRow24ScrollsTheTextWindow", Before::ChangesTaken, 2, 24, 2, 0,
                 kEventLine},
        StepCase{"ColumnClamped", Before::ChangesTaken, 2, 23, 0, 0, kEventLine}),
    [](const auto& p) { return std::string(p.param.name); });

// Templates ---------------------------------------------------------------------------------------

struct TemplateCase {
  const char* name;
  const char* templ;
  const char* item;
  const char* written;
};

void PrintTo(const TemplateCase& c, std::ostream* out) {
  *out << c.name;
}

class OneItemTemplate : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(OneItemTemplate, WritesTheFieldAndLiteralsUpToTheNextField) {
  const TemplateCase& c = GetParam();
  TextConsole console;
  MoveCursor(console, 5, 3);
  WriteTemplate(console, c.templ, c.item);
  const std::string written = c.written;
  EXPECT_EQ(RowText(console, 5), "  " + written + std::string(78 - written.size(), ' '));
  // The cursor stays right after the written text, since WriteTemplate does not end the line.
  EXPECT_EQ(CursorColumn(console), 3 + static_cast<int>(written.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, OneItemTemplate,
    ::testing::Values(TemplateCase{"Shorter", "<\\  \\>", "ab", "<ab  >"},
                      TemplateCase{"Equal", "<\\  \\>", "abcd", "<abcd>"},
                      TemplateCase{"Longer", "<\\  \\>", "abcdef", "<abcd>"},
                      TemplateCase{"Empty", "<\\  \\>", "", "<    >"},
                      TemplateCase{"TwoBackslashesAreTwoWide", "\\\\", "xyz", "xy"},
                      TemplateCase{"StopsAtTheNextField", "\\ \\-\\ \\+", "ab", "ab -"},
                      TemplateCase{"LoneBackslashIsLiteral", "a\\b\\  \\", "q", "a\\bq   "},
                      TemplateCase{"MenuSlotField", " \\    \\", "Metro", " Metro "}),
    [](const auto& p) { return std::string(p.param.name); });

struct ConsoleEventCase {
  const char* hex;
  int value;
  const char* description;
  const char* line;
};

void PrintTo(const ConsoleEventCase& c, std::ostream* out) {
  *out << c.hex;
}

class EventTemplateLine : public ::testing::TestWithParam<ConsoleEventCase> {};

TEST_P(EventTemplateLine, FillsTheThreeFields) {
  const ConsoleEventCase& c = GetParam();
  // The widths are 2, 3 and 32 with two blanks between fields, 41 cells in all. Starting in column
  // 2, the cursor therefore ends in column 43.
  const std::string eventTemplate = "\\\\  ###  \\                              \\";
  TextConsole console;
  MoveCursor(console, 23, 2);
  WriteTemplate(console, eventTemplate, c.hex, c.value, c.description);
  std::string line = c.line;
  line.resize(41, ' ');
  EXPECT_EQ(RowText(console, 23), " " + line + std::string(38, ' '));
  EXPECT_EQ(CursorColumn(console), 43);
}

// Numbers are aligned to the right, so 0 becomes two blanks and a '0'. In the last case the 32nd
// cell is the blank after "32", which the padding in the test restores.
INSTANTIATE_TEST_SUITE_P(
    Values, EventTemplateLine,
    ::testing::Values(ConsoleEventCase{" 0", 0, "Data", " 0    0  Data"},
                      ConsoleEventCase{" A", 10, "Note number", " A   10  Note number"},
                      ConsoleEventCase{"FF", 255, "System Reset", "FF  255  System Reset"},
                      ConsoleEventCase{"A0", 160, "Poly Key Pressure on Channel 16",
                                       "A0  160  Poly Key Pressure on Channel 16"},
                      ConsoleEventCase{"B0", 176, "A description that runs past 32 cells",
                                       "B0  176  A description that runs past 32"}),
    [](const auto& p) { return "Value" + std::to_string(p.param.value); });

TEST(TemplateNumber, WiderThanItsFieldIsWrittenInFull) {
  TextConsole console;
  MoveCursor(console, 1, 1);
  // The number needs five cells in a field of three. It is not cut, so the text after it moves two
  // columns to the right.
  WriteTemplate(console, "\\\\###\\\\", "ab", -1234, "cd");
  EXPECT_EQ(RowText(console, 1).substr(0, 9), "ab-1234cd");
}

// Text that does not fit --------------------------------------------------------------------------

struct FitCase {
  const char* name;
  int column;
  int length;
  int firstRow, firstColumn;  // where the text begins
  int endRow, endColumn;      // CursorRow and CursorColumn afterwards
};

void PrintTo(const FitCase& c, std::ostream* out) {
  *out << c.name;
}

class TextThatDoesNotFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(TextThatDoesNotFit, BeginsOnTheNextRowWhenNotInColumnOne) {
  const FitCase& c = GetParam();
  TextConsole console;
  MoveCursor(console, 10, c.column);
  std::string text;
  for (int i = 0; i < c.length; ++i) text.push_back(static_cast<char>('a' + i % 26));
  WriteText(console, text);

  // Counting cells from 0 across the whole screen lets the text wrap by plain division: row 11,
  // column 1 is cell 800, which is Cells[10][0].
  const int first = (c.firstRow - 1) * kColumns + (c.firstColumn - 1);
  for (int i = 0; i < c.length; ++i) {
    const int at = first + i;
    ASSERT_EQ(console.Cells[at / kColumns][at % kColumns].Char, text[i]) << i;
  }
  EXPECT_EQ(CursorRow(console), c.endRow);
  EXPECT_EQ(CursorColumn(console), c.endColumn);
}

// From column 41, 40 characters fill the row and leave LineFull, reported as row 11, column 1.
// With 41, the whole text moves to row 11. From column 1 moving down would gain nothing, so 100
// characters split into 80 and 20.
INSTANTIATE_TEST_SUITE_P(Lengths, TextThatDoesNotFit,
                         ::testing::Values(FitCase{"FitsExactly", 41, 40, 10, 41, 11, 1},
                                           FitCase{"OneTooMany", 41, 41, 11, 1, 11, 42},
                                           FitCase{"FromColumnOneRunsOn", 1, 100, 10, 1, 11, 21},
                                           FitCase{"FromColumnOneFullRow", 1, 80, 10, 1, 11, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TextThatDoesNotFitState, LongTextAfterLineFullStartsOnTheNextRow) {
  TextConsole console;
  MoveCursor(console, 3, 80);
  WriteText(console, "x");
  // The fit is judged from the pending position, row 4, column 1, not from column 80, so the text
  // fills row 4 and no row is skipped.
  WriteText(console, std::string(80, 'y'));
  EXPECT_EQ(RowText(console, 4), std::string(80, 'y'));
  EXPECT_EQ(CursorRow(console), 5);
}

// Colours and clearing ----------------------------------------------------------------------------

TEST(Colours, AttributeIsBackgroundTimesSixteenPlusForeground) {
  struct Case {
    int foreground, background;
    std::uint8_t attr;
  };
  // Only the low three bits of the background count, so 9 acts as 1. A foreground of 16 or more
  // sets bit 7: 23 on 1 gives 0x80 + 0x10 + 7, which is 0x97.
  for (const Case& c : {Case{7, 0, 0x07}, Case{0, 7, 0x70}, Case{15, 0, 0x0F}, Case{15, 7, 0x7F},
                        Case{23, 1, 0x97}, Case{15, 9, 0x1F}}) {
    TextConsole console;
    SetColours(console, c.foreground, c.background);
    MoveCursor(console, 1, 1);
    WriteText(console, "z");
    EXPECT_EQ(AttrAt(console, 1, 1), c.attr) << c.foreground << " on " << c.background;
  }
}

TEST(ClearScreen, BlanksEverythingInTheCurrentColoursAndHomesTheCursor) {
  TextConsole console;
  FillWithRowLetters(console);
  SetColours(console, 0, 7);
  MoveCursor(console, 24, 80);
  // Leaves the console in LineFull, so the test also shows that clearing drops the postponed line
  // end.
  WriteText(console, "x");
  ClearScreen(console);
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(RowText(console, row), std::string(80, ' '));
    EXPECT_TRUE(RowAttrsAre(console, row, 1, 80, 0x70));
  }
  EXPECT_FALSE(console.LineFull);
  EXPECT_EQ(CursorRow(console), 1);
  EXPECT_EQ(CursorColumn(console), 1);
}

TEST(MoveCursorVisibility, KeptWithoutTheArgument) {
  TextConsole console;
  MoveCursor(console, 3, 3, 0);
  // The cursor was hidden explicitly first, so this move can show that leaving out the argument
  // keeps it hidden.
  MoveCursor(console, 4, 4);
  EXPECT_FALSE(console.CursorVisible);
  MoveCursor(console, 4, 4, 1);
  EXPECT_TRUE(console.CursorVisible);
}

TEST(MoveCursorEdges, ClampsIntoTheScreen) {
  TextConsole console;
  MoveCursor(console, 0, 0);
  EXPECT_EQ(CursorRow(console), 1);
  EXPECT_EQ(CursorColumn(console), 1);
  MoveCursor(console, 99, 99);
  EXPECT_EQ(CursorRow(console), 25);
  EXPECT_EQ(CursorColumn(console), 80);
}

}  // namespace
}  // namespace varnelodium
