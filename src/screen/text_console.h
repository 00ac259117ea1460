// The 80x25 text console as cells of code page 437 characters and PC attribute bytes. This model
// is the screen's truth: the operations below change only the cells and the cursor, and a display
// adapter brings a real terminal up to date from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace varnelodium {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
  std::uint8_t Char = ' ';   // code page 437
  std::uint8_t Attr = 0x07;  // bits 0..3 foreground, 4..6 background, 7 blink
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The console's rows, indexed as an array of rows (Cells[row - 1][column - 1]). They are kept as
// a ring: a scroll of whole rows changes their order, and no cell moves.
class CellRows {
 public:
  using Row = std::array<Cell, kColumns>;

  template <class Rows, class Value>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;
    Iterator() = default;
    Iterator(Rows* rows, std::size_t index) : rows_(rows), index_(index) {}
    reference operator*() const { return (*rows_)[index_]; }
    pointer operator->() const { return &(*rows_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

   private:
    Rows* rows_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = Iterator<CellRows, Row>;
  using const_iterator = Iterator<const CellRows, const Row>;
  using value_type = Row;

  CellRows() {
    for (std::size_t row = 0; row < kRows; ++row) order_[row] = static_cast<std::uint8_t>(row);
  }

  Row& operator[](std::size_t row) { return rows_[order_[row]]; }
  const Row& operator[](std::size_t row) const { return rows_[order_[row]]; }
  static constexpr std::size_t size() { return kRows; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, kRows}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, kRows}; }

  // Rows first..last (from 0) move up by `count`, the first `count` of them coming in at the
  // bottom as they were.
  void RotateUp(std::size_t first, std::size_t last, std::size_t count);

  friend bool operator==(const CellRows& a, const CellRows& b);

 private:
  std::array<Row, kRows> rows_{};
  std::array<std::uint8_t, kRows> order_{};
};

struct TextConsole {
  // Cells[row - 1][column - 1]; rows and columns are counted from 1 everywhere else.
  CellRows Cells;
  int Row = 1;
  int Column = 1;
  bool LineFull = false;      // a character was written in column 80 and the cursor stayed there
  bool CursorVisible = true;  // the blinking text cursor
  std::uint8_t Attr = 0x07;   // the current colours

  // Change tracking for the display: a row is dirty when any of its cells changed since the
  // display last took the changes. Scrolls of one row range are counted so that the display can
  // let the terminal scroll instead of redrawing the rows.
  std::array<bool, kRows> DirtyRows{};
  int ScrollTop = 0;  // rows of the pending scroll, 0 when none
  int ScrollBottom = 0;
  int ScrollCount = 0;           // pending scroll-ups of ScrollTop..ScrollBottom (full width)
  std::uint64_t Generation = 0;  // bumped by every change of the cells or the cursor
};

// The changes the display has not taken yet. To bring a copy of the screen up to date: first
// scroll rows ScrollTop..ScrollBottom of the copy (full width) up by ScrollCount lines when
// ScrollCount is not 0, then redraw every dirty row from the model; the copy then equals the model.
struct ConsoleChanges {
  std::array<bool, kRows> DirtyRows{};
  int ScrollTop = 0;
  int ScrollBottom = 0;
  int ScrollCount = 0;
  std::uint64_t Generation = 0;  // the model's generation when the changes were taken
};

// Hands over the pending changes and resets them in the console.
ConsoleChanges TakeChanges(TextConsole& console);

// Text console operations. Rows 1..25, columns 1..80.
void MoveCursor(TextConsole& console, int row, int column);                  // visibility kept
void MoveCursor(TextConsole& console, int row, int column, int visibility);  // 0 hidden, 1 shown
void SetColours(TextConsole& console, int foreground, int background);
void WriteText(TextConsole& console, std::string_view text);
// Writes one item through a template of literal characters and one string field; no line end.
void WriteTemplate(TextConsole& console, std::string_view templ, std::string_view item);
// Writes three items through a template with a string field, a numeric field ("###") and a string
// field, in that order, as the event line needs; no line end.
void WriteTemplate(TextConsole& console, std::string_view templ, std::string_view item1, int number,
                   std::string_view item3);
void EndLine(TextConsole& console);
void ClearScreen(TextConsole& console);
int CursorRow(const TextConsole& console);
int CursorColumn(const TextConsole& console);
// The one scroll service ScrollRegion knows: scroll up.
inline constexpr int ScrollUpService = 6;
// Only the low 8 bits of each argument count; only ScrollUpService does anything.
void ScrollRegion(TextConsole& console, int top, int left, int bottom, int right, int lines,
                  int service);
// ScrollRegion of rows top..bottom (full width) up one line, then MoveCursor to (bottom, column)
// with `visibility`, WriteText and EndLine, all in one step, as the event lines come: the same
// cells, cursor and changes as the four, with less work where the text fits on the row.
void ScrollUpAndWrite(TextConsole& console, int top, int bottom, int column, int visibility,
                      std::string_view text);

}  // namespace varnelodium
