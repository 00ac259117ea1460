#include "screen/terminal/frame_writer.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "screen/cp437.h"
#include "screen/terminal/pty_screen.h"

// Last: its macros (lines, columns, ...) would clash with the names above.
#include <term.h>

namespace varnelodium {
namespace {

using test::PtyScreen;
using test::RenderedCell;

// The frames go to a real pseudo-terminal and are rendered there by a terminal emulator, which
// must then show the model: every character and its look.
class FrameWriterFixture {
 public:
  explicit FrameWriterFixture(const char* type) : pty_(kRows, kColumns) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    int status = 0;
    if (setupterm(type, pty_.SlaveDescriptor(), &status) != OK) {
      ADD_FAILURE() << "no terminfo entry for " << type;
      return;
    }
    const TerminalControls controls = ControlsFromTerminfo();
    const ColourDepth depth =
        controls.Foreground.empty() ? ColourDepth::None : DepthFor(tigetnum("colors"));
    for (int attribute = 0; attribute < 256; ++attribute) {
      looks_[static_cast<std::size_t>(attribute)] =
          LookOf(static_cast<std::uint8_t>(attribute), depth);
    }
    wraps_at_once_ = controls.WrapsAtOnce;
    writer_ = std::make_unique<FrameWriter>(controls, TerminalGlyphs(true), looks_);
    del_curterm(cur_term);
  }

  // Makes a frame, sends it to the terminal and returns its size.
  std::size_t Frame(ScrollHint hint = {}) {
    std::string bytes;
    writer_->Frame(cells_, pointer_, hint, bytes);
    std::fwrite(bytes.data(), 1, bytes.size(), pty_.Output());
    std::fflush(pty_.Output());
    pty_.Sync();
    return bytes.size();
  }

  // The event region's scroll as the console makes it: rows 2..23 up by one, row 23 blank.
  void ScrollEvents(ScrollHint& hint) {
    cells_.RotateUp(1, 22, 1);
    cells_[22].fill(Cell{});
    hint = ScrollHint{2, 23, hint.Count + 1};
  }

  void Put(int row, int column, std::string_view text, std::uint8_t attribute = 0x07) {
    for (std::size_t i = 0; i < text.size() && column + i <= kColumns; ++i) {
      cells_[static_cast<std::size_t>(row - 1)][column - 1 + i] =
          Cell{static_cast<std::uint8_t>(text[i]), attribute};
    }
  }

  void ExpectShowsModel(const std::string& when) {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        Cell cell = cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
        if (pointer_.Shown && pointer_.Row == row && pointer_.Column == column)
          cell = pointer_.Look;
        const RenderedCell shown = pty_.At(row, column);
        if (wraps_at_once_ && row == kRows && column == kColumns) {
          // Never written: it would scroll the whole screen on such a terminal.
          ASSERT_EQ(shown.Character, U' ') << when;
          continue;
        }
        const CellLook& look = looks_[cell.Attr];
        const char32_t character = Cp437ToUnicode(cell.Char);
        ASSERT_EQ(shown.Character, character == U'\u00A0' ? U' ' : character)
            << when << ", row " << row << " column " << column;
        const bool blank = character == U' ' || character == U'\u00A0';
        ASSERT_EQ(shown.Background, look.Background) << when << ", " << row << "," << column;
        ASSERT_EQ(shown.Reverse, look.Reverse) << when << ", " << row << "," << column;
        if (blank) continue;  // of a blank only the background shows
        ASSERT_EQ(shown.Foreground, look.Foreground) << when << ", " << row << "," << column;
        ASSERT_EQ(shown.Bold, look.Bold) << when << ", " << row << "," << column;
        ASSERT_EQ(shown.Blink, look.Blink) << when << ", " << row << "," << column;
      }
    }
  }

  CellRows cells_;
  PointerCell pointer_;
  std::unique_ptr<FrameWriter> writer_;

 private:
  PtyScreen pty_;
  std::array<CellLook, 256> looks_{};
  bool wraps_at_once_ = false;
};

struct TerminalCase {
  const char* Name;
  const char* Type;
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
  *out << c.Name;
}

class FrameWriterTerminals : public ::testing::TestWithParam<TerminalCase> {};

// Seeded random edits of every kind the console makes, several between two frames: event lines
// with the region's scroll, single cells of any character and attribute byte, whole rows, the
// mouse pointer moving, shown and hidden. After each frame the terminal shows the model.
TEST_P(FrameWriterTerminals, ShowTheModelAfterEveryFrame) {
  FrameWriterFixture screen(GetParam().Type);
  ASSERT_NE(screen.writer_, nullptr);
  std::mt19937 random(17);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const std::vector<std::string> names = {
      "Note ON on Channel 3",         "Note number", "Velocity", "Timing Clock",
      "Control Change on Channel 15", "Value"};
  screen.Put(1, 1, std::string(kColumns, ' '), 0x70);
  screen.Put(1, 2, "Varnelodium", 0x70);
  screen.Put(24, 1, std::string(kColumns, ' '), 0x70);
  screen.Frame();
  screen.ExpectShowsModel("the first frame");
  for (int frame = 1; frame <= 150; ++frame) {
    ScrollHint hint;
    const int edits = pick(0, 6);
    for (int edit = 0; edit < edits; ++edit) {
      switch (pick(0, 5)) {
        case 0:
        case 1: {  // event lines, up to more than the region holds
          const int count = pick(0, 3) == 0 ? pick(20, 30) : pick(1, 3);
          for (int line = 0; line < count; ++line) {
            screen.ScrollEvents(hint);
            const std::string text = " " + std::to_string(pick(0, 255)) + "  " +
                                     names[static_cast<std::size_t>(pick(0, 5))];
            screen.Put(23, 2, text);
          }
          break;
        }
        case 2:  // one cell, any character in any look
          screen.Put(pick(1, kRows), pick(1, kColumns),
                     std::string(1, static_cast<char>(pick(0, 255))),
                     static_cast<std::uint8_t>(pick(0, 255)));
          break;
        case 3:  // a row of text in one look, then blanks of another
          screen.Put(pick(1, kRows), 1, std::string(kColumns, ' '),
                     static_cast<std::uint8_t>(pick(0, 255)));
          screen.Put(pick(1, kRows), pick(1, 60), names[static_cast<std::size_t>(pick(0, 5))],
                     static_cast<std::uint8_t>(pick(0, 255)));
          break;
        case 4:  // the last cell of the screen, and the row's end
          screen.Put(kRows, kColumns, std::string(1, static_cast<char>(pick(33, 126))),
                     static_cast<std::uint8_t>(pick(0, 127)));
          screen.Put(pick(1, kRows), kColumns - 1, "<>", static_cast<std::uint8_t>(pick(0, 255)));
          break;
        default:  // the pointer
          screen.pointer_.Shown = pick(0, 3) != 0;
          screen.pointer_.Row = pick(1, kRows);
          screen.pointer_.Column = pick(1, kColumns);
          screen.pointer_.Look = Cell{static_cast<std::uint8_t>(pick(32, 126)), 0x70};
          break;
      }
    }
    screen.Frame(hint);
    screen.ExpectShowsModel("frame " + std::to_string(frame));
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(screen.Frame(), 0u) << "nothing changed, nothing sent";
}

INSTANTIATE_TEST_SUITE_P(
    Types, FrameWriterTerminals,
    ::testing::Values(TerminalCase{"Xterm256", "xterm-256color"}, TerminalCase{"Screen", "screen"},
                      TerminalCase{"ScreenBce", "screen-bce"},
                      TerminalCase{"Tmux256", "tmux-256color"}, TerminalCase{"Linux", "linux"},
                      TerminalCase{"Rxvt", "rxvt"},
                      TerminalCase{"Vt100WithPadding", "vt100"},  // no colours; delays
                      TerminalCase{"AnsiWrapsAtOnce", "ansi"}),   // no scroll region
    [](const ::testing::TestParamInfo<TerminalCase>& test) {
      return std::string(test.param.Name);
    });

// What a frame costs in bytes, on xterm-256color: each case changes a screen that the terminal
// already shows and bounds the frame that follows.
struct EconomyCase {
  const char* Name;
  std::function<void(FrameWriterFixture&)> Before;
  std::function<ScrollHint(FrameWriterFixture&)> Change;
  std::size_t MostBytes;
};

void PrintTo(const EconomyCase& c, std::ostream* out) {
  *out << c.Name;
}

class FrameWriterEconomy : public ::testing::TestWithParam<EconomyCase> {};

TEST_P(FrameWriterEconomy, SendsNoMoreThanTheChangeNeeds) {
  FrameWriterFixture screen("xterm-256color");
  ASSERT_NE(screen.writer_, nullptr);
  GetParam().Before(screen);
  screen.Frame();
  const ScrollHint hint = GetParam().Change(screen);
  const std::size_t bytes = screen.Frame(hint);
  screen.ExpectShowsModel("after the change");
  EXPECT_LE(bytes, GetParam().MostBytes);
}

// A full event region as at the wire rate: 22 rows of event lines.
void FillEvents(FrameWriterFixture& screen, int first) {
  for (int row = 2; row <= 23; ++row) {
    screen.Put(row, 1, std::string(kColumns, ' '));
    screen.Put(row, 2,
               std::to_string(first + row) + "  " + std::to_string(3 * (first + row)) +
                   (row % 2 == 0 ? "  Note number" : "  Control Change on Channel 1"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FrameWriterEconomy,
    ::testing::Values(
        EconomyCase{"NothingChanged", [](FrameWriterFixture& s) { FillEvents(s, 0); },
                    [](FrameWriterFixture&) { return ScrollHint{}; }, 0},
        // The cursor's move (at most 8 bytes) and the character.
        EconomyCase{"OneCell", [](FrameWriterFixture& s) { FillEvents(s, 0); },
                    [](FrameWriterFixture& s) {
                      s.Put(12, 40, "x");
                      return ScrollHint{};
                    },
                    9},
        // Every row new: 22 rows of at most 20 changed characters, 3 bytes each to get to the
        // next row (carriage return, line feed, the blank of column 1) and 3 for an erase.
        EconomyCase{"EveryEventRowNew", [](FrameWriterFixture& s) { FillEvents(s, 100); },
                    [](FrameWriterFixture& s) {
                      FillEvents(s, 200);
                      return ScrollHint{};
                    },
                    22 * (20 + 6) + 8},
        // A shorter line over a long one: the text and one erase for the rest.
        EconomyCase{"ShorterLine", [](FrameWriterFixture& s) { s.Put(5, 2, std::string(60, 'x')); },
                    [](FrameWriterFixture& s) {
                      s.Put(5, 1, std::string(kColumns, ' '));
                      s.Put(5, 2, "Value");
                      return ScrollHint{};
                    },
                    8 + 5 + 3},
        // One line scrolled in: the terminal's scroll (region, move, scroll: 20 bytes) and the
        // new line, not the 22 rows again.
        EconomyCase{"OneLineScrolledIn", [](FrameWriterFixture& s) { FillEvents(s, 0); },
                    [](FrameWriterFixture& s) {
                      ScrollHint hint;
                      s.ScrollEvents(hint);
                      s.Put(23, 2, "90  144  Note ON on Channel 1");
                      return hint;
                    },
                    20 + 8 + 29},
        // The row under the scrolled region in the same frame: a line feed from the region's
        // bottom row would scroll the region again, so the cursor is placed there.
        EconomyCase{"RowBelowTheScrolledRegion", [](FrameWriterFixture& s) { FillEvents(s, 0); },
                    [](FrameWriterFixture& s) {
                      ScrollHint hint;
                      s.ScrollEvents(hint);
                      s.Put(23, 1, "x");
                      s.Put(24, 1, " View  Print", 0x70);
                      return hint;
                    },
                    100}),
    [](const ::testing::TestParamInfo<EconomyCase>& test) { return std::string(test.param.Name); });

}  // namespace
}  // namespace varnelodium
