#include "screen/text_console.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <span>

// The console's behaviour at the edges the program never reaches:
// - MoveCursor clamps its row into 1..25 and its column into 1..80; any visibility other than 0
//   shows the blinking cursor.
// - SetColours uses the low 5 bits of the foreground (16..31 add the blink bit) and the low 3 bits
//   of the background.
// - A text longer than 80 characters written from column 1 runs on into the following rows by the
//   LineFull rule, scrolling the TextWindow once it passes row 24.
// - ScrollRegion clips its rectangle to the screen and does nothing when nothing is left of it;
//   a line count of 0, or one at least the rectangle's height, blanks the rectangle; service
//   numbers other than 6 do nothing.
namespace varnelodium {
namespace {

constexpr int kTextWindowBottom = 24;
constexpr Cell kBlankCell{' ', 0x07};

// Cell changes -----------------------------------------------------------------------------------

void MarkRow(TextConsole& console, int row) {
  console.DirtyRows[row - 1] = true;
  ++console.Generation;
}

void MarkRows(TextConsole& console, int top, int bottom) {
  for (int row = top; row <= bottom; ++row) console.DirtyRows[row - 1] = true;
  ++console.Generation;
}

void SetCell(TextConsole& console, int row, int column, Cell value) {
  Cell& cell = console.Cells[row - 1][column - 1];
  if (cell == value) return;
  cell = value;
  MarkRow(console, row);
}

void FillRect(TextConsole& console, int top, int left, int bottom, int right, Cell value) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) SetCell(console, row, column, value);
  }
}

// Records a full-width scroll of rows top..bottom by `lines` for the display. The dirty flags move
// with the rows, so that "scroll the copy, then redraw the dirty rows" stays exact; while a scroll
// of another range is pending, the rows are simply marked dirty.
void TrackScroll(TextConsole& console, int top, int bottom, int lines) {
  const bool otherPending =
      console.ScrollCount != 0 && (console.ScrollTop != top || console.ScrollBottom != bottom);
  if (otherPending) {
    MarkRows(console, top, bottom);
    return;
  }
  auto& dirty = console.DirtyRows;
  const auto first = static_cast<std::size_t>(top - 1);
  std::memmove(&dirty[first], &dirty[first + static_cast<std::size_t>(lines)],
               static_cast<std::size_t>(bottom - top + 1 - lines));
  for (int row = bottom - lines + 1; row <= bottom; ++row) dirty[row - 1] = true;
  ++console.Generation;
  console.ScrollTop = top;
  console.ScrollBottom = bottom;
  console.ScrollCount += lines;
  // Once the whole range has scrolled out, every row of it is dirty and the scroll adds nothing.
  if (console.ScrollCount >= bottom - top + 1) {
    console.ScrollTop = console.ScrollBottom = console.ScrollCount = 0;
  }
}

// Moves the cells of rows top+lines..bottom, columns left..right, up by `lines` rows and fills the
// freed rows with `fill`. 0 < lines < bottom - top + 1.
void ScrollUp(TextConsole& console, int top, int left, int bottom, int right, int lines,
              Cell fill) {
  auto& cells = console.Cells;
  const bool fullWidth = left == 1 && right == kColumns;
  if (fullWidth) {
    cells.RotateUp(static_cast<std::size_t>(top - 1), static_cast<std::size_t>(bottom - 1),
                   static_cast<std::size_t>(lines));
  } else {
    for (int row = top; row <= bottom - lines; ++row) {
      const auto& from = cells[row - 1 + lines];
      std::copy(from.begin() + (left - 1), from.begin() + right,
                cells[row - 1].begin() + (left - 1));
    }
  }
  for (int row = bottom - lines + 1; row <= bottom; ++row) {
    std::fill(cells[row - 1].begin() + (left - 1), cells[row - 1].begin() + right, fill);
  }
  if (fullWidth) {
    TrackScroll(console, top, bottom, lines);
  } else {
    MarkRows(console, top, bottom);
  }
}

// Writing ----------------------------------------------------------------------------------------

void PutChar(TextConsole& console, char character) {
  if (console.LineFull) EndLine(console);
  SetCell(console, console.Row, console.Column,
          Cell{static_cast<std::uint8_t>(character), console.Attr});
  if (console.Column == kColumns) {
    console.LineFull = true;
  } else {
    ++console.Column;
  }
}

// A text that does not fit in the rest of the row starts on the next one, unless the cursor is
// already at the start of a row (column 1, or LineFull, where the first character moves on).
void BeginWrite(TextConsole& console, std::size_t length) {
  if (length == 0) return;
  const auto room = static_cast<std::size_t>(kColumns + 1 - console.Column);
  if (!console.LineFull && console.Column != 1 && length > room) EndLine(console);
  ++console.Generation;
}

// Templates --------------------------------------------------------------------------------------

struct TemplateItem {
  std::string_view Text;
  int Number = 0;
  bool IsNumber = false;
};

enum class FieldKind { None, String, Numeric };

struct Field {
  FieldKind Kind = FieldKind::None;
  std::size_t Width = 0;  // cells; also the field's length in the template
};

// The field that starts at `at`: a backslash, blanks and a backslash (a string field as wide as
// all three together), or a run of '#' (a numeric field as wide as the run).
Field FieldAt(std::string_view templ, std::size_t at) {
  if (templ[at] == '\\') {
    std::size_t end = at + 1;
    while (end < templ.size() && templ[end] == ' ') ++end;
    if (end < templ.size() && templ[end] == '\\') return {FieldKind::String, end - at + 1};
    return {};
  }
  if (templ[at] == '#') {
    std::size_t end = at;
    while (end < templ.size() && templ[end] == '#') ++end;
    return {FieldKind::Numeric, end - at};
  }
  return {};
}

// Emits an item in its field: text left-aligned, cut to the width and filled with blanks; a number
// right-aligned with blanks to its left. A number wider than its field is written in full.
template <class Sink>
void EmitField(const Field& field, const TemplateItem& item, Sink&& sink) {
  std::array<char, 12> digits{};
  std::string_view text = item.Text;
  if (item.IsNumber) {
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), item.Number);
    text = std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
  }
  const bool rightAligned = field.Kind == FieldKind::Numeric;
  if (!rightAligned) text = text.substr(0, field.Width);
  const std::size_t padding = field.Width > text.size() ? field.Width - text.size() : 0;
  if (rightAligned) {
    for (std::size_t i = 0; i < padding; ++i) sink(' ');
  }
  for (char character : text) sink(character);
  if (!rightAligned) {
    for (std::size_t i = 0; i < padding; ++i) sink(' ');
  }
}

// Runs the items through the template: literal characters as they stand, each field filled with
// the next item, and the output ends at the first field left without an item.
template <class Sink>
void ExpandTemplate(std::string_view templ, std::span<const TemplateItem> items, Sink&& sink) {
  std::size_t next = 0;
  for (std::size_t at = 0; at < templ.size();) {
    const Field field = FieldAt(templ, at);
    if (field.Kind == FieldKind::None) {
      sink(templ[at]);
      ++at;
      continue;
    }
    if (next == items.size()) return;
    EmitField(field, items[next++], sink);
    at += field.Width;
  }
}

void WriteItems(TextConsole& console, std::string_view templ, std::span<const TemplateItem> items) {
  std::size_t length = 0;
  ExpandTemplate(templ, items, [&length](char) { ++length; });
  BeginWrite(console, length);
  ExpandTemplate(templ, items, [&console](char character) { PutChar(console, character); });
}

}  // namespace

void CellRows::RotateUp(std::size_t first, std::size_t last, std::size_t count) {
  // The scroll of the event region, one row at a time, is the common case: a move of a few
  // bytes instead of std::rotate's general cycles.
  if (count == 0 || first + count > last) return;
  std::array<std::uint8_t, kRows> out{};
  std::memcpy(out.data(), order_.data() + first, count);
  std::memmove(order_.data() + first, order_.data() + first + count, last + 1 - first - count);
  std::memcpy(order_.data() + last + 1 - count, out.data(), count);
}

bool operator==(const CellRows& a, const CellRows& b) {
  for (std::size_t row = 0; row < kRows; ++row) {
    if (a[row] != b[row]) return false;
  }
  return true;
}

ConsoleChanges TakeChanges(TextConsole& console) {
  ConsoleChanges changes;
  changes.DirtyRows = console.DirtyRows;
  changes.ScrollTop = console.ScrollTop;
  changes.ScrollBottom = console.ScrollBottom;
  changes.ScrollCount = console.ScrollCount;
  changes.Generation = console.Generation;
  console.DirtyRows.fill(false);
  console.ScrollTop = console.ScrollBottom = console.ScrollCount = 0;
  return changes;
}

void MoveCursor(TextConsole& console, int row, int column) {
  console.Row = std::clamp(row, 1, kRows);
  console.Column = std::clamp(column, 1, kColumns);
  console.LineFull = false;
  ++console.Generation;
}

void MoveCursor(TextConsole& console, int row, int column, int visibility) {
  MoveCursor(console, row, column);
  console.CursorVisible = visibility != 0;
}

void SetColours(TextConsole& console, int foreground, int background) {
  const int blink = (foreground & 0x10) != 0 ? 0x80 : 0;
  console.Attr = static_cast<std::uint8_t>(blink | (background & 0x07) << 4 | (foreground & 0x0F));
}

void WriteText(TextConsole& console, std::string_view text) {
  BeginWrite(console, text.size());
  // A text that fits in the rest of the row, the usual case, goes straight into its cells.
  if (!console.LineFull && !text.empty() &&
      text.size() <= static_cast<std::size_t>(kColumns + 1 - console.Column)) {
    Cell* first = &console.Cells[static_cast<std::size_t>(console.Row - 1)]
                                [static_cast<std::size_t>(console.Column - 1)];
    const std::uint8_t attr = console.Attr;
    const bool dirty = console.DirtyRows[static_cast<std::size_t>(console.Row - 1)];
    if (dirty) {
      // A row that is to be redrawn anyway (the row a scroll has just blanked, say) is written
      // without a look at what it held, which may not even be stored yet.
      for (std::size_t i = 0; i < text.size(); ++i) {
        first[i] = Cell{static_cast<std::uint8_t>(text[i]), attr};
      }
    } else {
      // One pass that writes every cell and notes whether any changed.
      unsigned differences = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto character = static_cast<std::uint8_t>(text[i]);
        differences |= static_cast<unsigned>(first[i].Char ^ character) |
                       static_cast<unsigned>(first[i].Attr ^ attr);
        first[i] = Cell{character, attr};
      }
      if (differences != 0) MarkRow(console, console.Row);
    }
    const std::size_t end = static_cast<std::size_t>(console.Column - 1) + text.size();
    console.LineFull = end == kColumns;
    console.Column = console.LineFull ? kColumns : static_cast<int>(end) + 1;
    return;
  }
  for (char character : text) PutChar(console, character);
}

void WriteTemplate(TextConsole& console, std::string_view templ, std::string_view item) {
  const std::array<TemplateItem, 1> items{TemplateItem{item}};
  WriteItems(console, templ, items);
}

void WriteTemplate(TextConsole& console, std::string_view templ, std::string_view item1, int number,
                   std::string_view item3) {
  const std::array<TemplateItem, 3> items{TemplateItem{item1}, TemplateItem{{}, number, true},
                                          TemplateItem{item3}};
  WriteItems(console, templ, items);
}

void EndLine(TextConsole& console) {
  if (console.Row >= kTextWindowBottom) {
    ScrollUp(console, 1, 1, kTextWindowBottom, kColumns, 1, Cell{' ', console.Attr});
    console.Row = kTextWindowBottom;
  } else {
    ++console.Row;
  }
  console.Column = 1;
  console.LineFull = false;
  ++console.Generation;
}

void ClearScreen(TextConsole& console) {
  FillRect(console, 1, 1, kRows, kColumns, Cell{' ', console.Attr});
  MoveCursor(console, 1, 1);
}

int CursorRow(const TextConsole& console) {
  if (!console.LineFull) return console.Row;
  return std::min(console.Row + 1, kTextWindowBottom);
}

int CursorColumn(const TextConsole& console) {
  return console.LineFull ? 1 : console.Column;
}

void ScrollRegion(TextConsole& console, int top, int left, int bottom, int right, int lines,
                  int service) {
  if ((service & 0xFF) != ScrollUpService) return;
  top = std::max(top & 0xFF, 1);
  left = std::max(left & 0xFF, 1);
  bottom = std::min(bottom & 0xFF, kRows);
  right = std::min(right & 0xFF, kColumns);
  lines &= 0xFF;
  if (top > bottom || left > right) return;
  if (lines == 0 || lines > bottom - top) {
    FillRect(console, top, left, bottom, right, kBlankCell);
  } else {
    ScrollUp(console, top, left, bottom, right, lines, kBlankCell);
  }
}

void ScrollUpAndWrite(TextConsole& console, int top, int bottom, int column, int visibility,
                      std::string_view text) {
  // A scroll that moves rows (not one that blanks its only row), a text that fits in the row
  // from its column, and a line end that moves down without scrolling the text window.
  const bool straight = top >= 1 && top < bottom && bottom < kTextWindowBottom && column >= 1 &&
                        !text.empty() &&
                        text.size() <= static_cast<std::size_t>(kColumns + 1 - column);
  if (!straight) {
    ScrollRegion(console, top, 1, bottom, kColumns, 1, ScrollUpService);
    MoveCursor(console, bottom, column, visibility);
    WriteText(console, text);
    EndLine(console);
    return;
  }
  console.Cells.RotateUp(static_cast<std::size_t>(top - 1), static_cast<std::size_t>(bottom - 1),
                         1);
  TrackScroll(console, top, bottom, 1);  // the freed row is dirty now
  // The freed row: the scroll's blanks, and the text over them in the current colours.
  auto& row = console.Cells[static_cast<std::size_t>(bottom - 1)];
  static constexpr CellRows::Row kBlankRow = [] {
    CellRows::Row blank{};
    blank.fill(kBlankCell);
    return blank;
  }();
  std::memcpy(row.data(), kBlankRow.data(), sizeof row);  // a block, where a fill goes by cells
  const auto first = static_cast<std::size_t>(column - 1);
  const std::uint8_t attr = console.Attr;
  for (std::size_t i = 0; i < text.size(); ++i) {
    row[first + i] = Cell{static_cast<std::uint8_t>(text[i]), attr};
  }
  console.Row = bottom + 1;
  console.Column = 1;
  console.LineFull = false;
  console.CursorVisible = visibility != 0;
  ++console.Generation;
}

}  // namespace varnelodium
