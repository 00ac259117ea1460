// The change tracking the display relies on: after applying the pending scroll to its copy and
// redrawing the dirty rows, the copy equals the model.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screen/console_test_support.h"
#include "screen/text_console.h"

namespace varnelodium {
namespace {

using Screen = decltype(TextConsole::Cells);

// What a display does with the changes: scroll its copy (the new rows hold garbage, which only a
// redraw can mend), then copy the dirty rows from the model.
void ReplayChanges(Screen& copy, const TextConsole& model, const ConsoleChanges& changes) {
  // The scroll must come first: dirty rows are numbered as they stand after it, and copying them
  // earlier would move them away from their place. Rows count from 1 and the arrays from 0, so
  // `copy[row]` is the line below `row`.
  if (changes.ScrollCount != 0) {
    for (int n = 0; n < changes.ScrollCount; ++n) {
      for (int row = changes.ScrollTop; row < changes.ScrollBottom; ++row) {
        copy[row - 1] = copy[row];
      }
      copy[changes.ScrollBottom - 1].fill(Cell{'?', 0x44});
    }
  }
  for (int row = 1; row <= kRows; ++row) {
    if (changes.DirtyRows[row - 1]) copy[row - 1] = model.Cells[row - 1];
  }
}

std::vector<int> DirtyRowsOf(const ConsoleChanges& changes) {
  std::vector<int> rows;
  for (int row = 1; row <= kRows; ++row) {
    if (changes.DirtyRows[row - 1]) rows.push_back(row);
  }
  return rows;
}

class ConsoleChangesTest : public ::testing::Test {
 protected:
  // The copy starts equal to the model, and taking the changes here throws away those made by
  // filling the screen, so each test sees only its own.
  ConsoleChangesTest() {
    testing::FillWithRowLetters(console);
    copy = console.Cells;
    TakeChanges(console);
  }
  void EventLine(const std::string& text) {
    ScrollRegion(console, 2, 1, 23, 80, 1, 6);
    MoveCursor(console, 23, 2, 0);
    WriteText(console, text);
    EndLine(console);
  }
  TextConsole console;
  Screen copy;
};

TEST_F(ConsoleChangesTest, EventLineIsOnePendingScrollAndOneDirtyRow) {
  const std::uint64_t before = console.Generation;
  EventLine("line");
  const ConsoleChanges changes = TakeChanges(console);
  EXPECT_EQ(changes.ScrollTop, 2);
  EXPECT_EQ(changes.ScrollBottom, 23);
  EXPECT_EQ(changes.ScrollCount, 1);
  EXPECT_EQ(DirtyRowsOf(changes), std::vector<int>{23});
  EXPECT_GT(changes.Generation, before);
  ReplayChanges(copy, console, changes);
  EXPECT_EQ(copy, console.Cells);

  // Taking the changes also resets them; a second take without new writing finds nothing to do.
  const ConsoleChanges none = TakeChanges(console);
  EXPECT_EQ(none.ScrollCount, 0);
  EXPECT_TRUE(DirtyRowsOf(none).empty());
}

// A dirty mark travels with its row: written on row 10, the text is on row 9 after the scroll. Row
// 23 is dirty because the scroll uncovered it.
TEST_F(ConsoleChangesTest, RowWrittenBeforeAScrollIsDirtyWhereItMovedTo) {
  MoveCursor(console, 10, 1);
  WriteText(console, "written");
  ScrollRegion(console, 2, 1, 23, 80, 1, 6);
  const ConsoleChanges changes = TakeChanges(console);
  EXPECT_EQ(DirtyRowsOf(changes), (std::vector<int>{9, 23}));
  ReplayChanges(copy, console, changes);
  EXPECT_EQ(copy, console.Cells);
}

// Only one scrolled range is held at a time. The second scroll, of rows 1 to 24, is therefore not
// added to the pending one; its 24 rows are marked dirty instead.
TEST_F(ConsoleChangesTest, ScrollOfAnotherRangeWhilePendingMarksItsRowsDirty) {
  ScrollRegion(console, 2, 1, 23, 80, 1, 6);
  MoveCursor(console, 24, 1);
  EndLine(console);  // the TextWindow, rows 1..24
  const ConsoleChanges changes = TakeChanges(console);
  EXPECT_EQ(changes.ScrollTop, 2);
  EXPECT_EQ(changes.ScrollCount, 1);
  EXPECT_EQ(DirtyRowsOf(changes).size(), 24u);
  ReplayChanges(copy, console, changes);
  EXPECT_EQ(copy, console.Cells);
}

// Rows 2 to 23 are 22 rows, so after 22 scrolls nothing the display held there is left to move.
// Redrawing all of them replaces the scroll, and the count goes back to 0.
TEST_F(ConsoleChangesTest, ScrollingTheWholeRangeOutLeavesOnlyDirtyRows) {
  for (int i = 0; i < 22; ++i) EventLine("line " + std::to_string(i));
  const ConsoleChanges changes = TakeChanges(console);
  EXPECT_EQ(changes.ScrollCount, 0);
  std::vector<int> region;
  for (int row = 2; row <= 23; ++row) region.push_back(row);
  EXPECT_EQ(DirtyRowsOf(changes), region);
  ReplayChanges(copy, console, changes);
  EXPECT_EQ(copy, console.Cells);
}

TEST_F(ConsoleChangesTest, WritingWhatIsAlreadyThereMarksNothing) {
  MoveCursor(console, 25, 1);
  WriteText(console, std::string(80, 'Y'));  // row 25 already holds 'Y' in 0x1E
  // Colours 14 on 1 are 1E hex, so the second write restores the row's first contents. The row
  // stays dirty all the same, as a mark is not withdrawn when a cell changes back.
  SetColours(console, 14, 1);
  MoveCursor(console, 25, 1);
  WriteText(console, std::string(80, 'Y'));
  const ConsoleChanges changes = TakeChanges(console);
  EXPECT_EQ(DirtyRowsOf(changes), std::vector<int>{25});  // the colours changed, and back
  MoveCursor(console, 25, 1);
  WriteText(console, std::string(80, 'Y'));
  EXPECT_TRUE(DirtyRowsOf(TakeChanges(console)).empty());
}

// A long deterministic mix of every kind of change, taken at irregular moments: the replayed copy
// must equal the model every time.
TEST_F(ConsoleChangesTest, ReplayedCopyEqualsTheModelThroughAMixOfChanges) {
  // A fixed seed, so that a failure comes back at the same step.
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    // The upper bits are used because the low bits of such a generator repeat after very few
    // steps.
    return (seed >> 16) % range;
  };
  // The mix has scrolls of the event region, of a few rows and of part of the width, writes that
  // run past a row's end, and a clear, so that pending scrolls and dirty rows meet in many orders.
  const std::vector<std::function<void()>> operations = {
      [&] { EventLine("event " + std::to_string(next(1000))); },
      [&] { ScrollRegion(console, 2, 1, 23, 80, 1, 6); },
      [&] { ScrollRegion(console, 2, 1, 23, 80, 0, 6); },
      [&] { ScrollRegion(console, 5, 1, 12, 80, 1 + static_cast<int>(next(3)), 6); },
      [&] { ScrollRegion(console, 3, 10, 20, 30, 1, 6); },
      [&] {
        MoveCursor(console, 25, 1);
        WriteText(console, std::string(80, ' '));
      },
      [&] {
        SetColours(console, 15, 0);
        MoveCursor(console, 25, 32);
        WriteText(console, "Active Sensing ON");
        SetColours(console, 7, 0);
      },
      [&] {
        MoveCursor(console, 24 + static_cast<int>(next(2)), 70);
        WriteText(console, "wrap across the row end");
      },
      [&] {
        MoveCursor(console, 1 + static_cast<int>(next(25)), 1 + static_cast<int>(next(80)));
        WriteText(console, std::string(next(20), static_cast<char>('a' + next(26))));
      },
      [&] { ClearScreen(console); },
  };
  for (int step = 0; step < 3000; ++step) {
    operations[next(static_cast<std::uint32_t>(operations.size()))]();
    // Changes are taken after about one step in four, so several usually pile up before they are
    // replayed.
    if (next(4) == 0) {
      ReplayChanges(copy, console, TakeChanges(console));
      ASSERT_EQ(copy, console.Cells) << "after step " << step;
    }
  }
}

}  // namespace
}  // namespace varnelodium
