#include "screen/terminal/frame_writer.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <string_view>
#include <utility>

#include "screen/cp437.h"

namespace varnelodium {
namespace {

// Shorter than any cursor address of a terminal that the screen works on ("\033[H" alone is
// three bytes, and says nothing of the column).
constexpr std::size_t kShortestAddress = 3;

// A terminal emulator needs no delays: terminfo's padding ("$<5>") is left out.
std::string WithoutPadding(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      const std::size_t end = text.find('>', i + 2);
      if (end != std::string_view::npos &&
          text.substr(i + 2, end - i - 2).find_first_not_of("0123456789.*/") ==
              std::string_view::npos) {
        i = end;
        continue;
      }
    }
    plain += text[i];
  }
  return plain;
}

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return {};
  return value;
}

bool Flag(const char* name) {
  return tigetflag(name) > 0;
}

// The capability with its parameters filled in; empty when the terminal has none.
std::string Expand(const std::string& capability, int first, int second = 0) {
  if (capability.empty()) return {};
  const char* text = tiparm(capability.c_str(), first, second);
  return text != nullptr ? WithoutPadding(text) : std::string{};
}

std::string Utf8Of(char32_t character) {
  std::string bytes;
  const auto code = static_cast<std::uint32_t>(character);
  const auto put = [&bytes](std::uint32_t byte) { bytes += static_cast<char>(byte); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | code >> 6);
    put(0x80 | (code & 0x3F));
  } else {
    put(0xE0 | code >> 12);
    put(0x80 | (code >> 6 & 0x3F));
    put(0x80 | (code & 0x3F));
  }
  return bytes;
}

}  // namespace

// Every code page 437 byte as the terminal is sent it: UTF-8 in a UTF-8 locale, otherwise an
// ASCII stand-in or a line-drawing character of the terminal's alternate set (as its acsc
// capability maps it, which curses has read).
std::array<GlyphBytes, 256> TerminalGlyphs(bool utf8) {
  std::array<GlyphBytes, 256> glyphs{};
  for (int byte = 0; byte < 256; ++byte) {
    GlyphBytes& glyph = glyphs[static_cast<std::size_t>(byte)];
    if (utf8) {
      const char32_t character = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
      const std::string bytes = Utf8Of(character);
      glyph.Length = static_cast<std::uint8_t>(bytes.copy(glyph.Bytes.data(), glyph.Bytes.size()));
      glyph.OneColumn = ::wcwidth(static_cast<wchar_t>(character)) == 1;
      continue;
    }
    const Cp437Fallback fallback = Cp437ToFallback(static_cast<std::uint8_t>(byte));
    char character = fallback.Character;
    if (fallback.AlternateSet) {
      const chtype mapped = acs_map[static_cast<unsigned char>(fallback.Character)];
      const auto text = static_cast<char>(mapped & A_CHARTEXT);
      if (text != '\0') character = text;
      glyph.Alternate = (mapped & A_ALTCHARSET) != 0;
    }
    glyph.Bytes[0] = character;
    glyph.Length = 1;
  }
  return glyphs;
}

TerminalControls ControlsFromTerminfo() {
  TerminalControls controls;
  controls.CursorAddress = Capability("cup");
  controls.RowAddress = Capability("vpa");
  controls.ColumnAddress = Capability("hpa");
  controls.ScrollRegion = Capability("csr");
  controls.ScrollUp = Capability("indn");
  controls.ScrollUpOne = WithoutPadding(Capability("ind"));
  controls.ClearToEnd = WithoutPadding(Capability("el"));
  controls.EraseCharacters = Capability("ech");
  controls.ClearScreen = WithoutPadding(Capability("clear"));
  controls.Normal = WithoutPadding(Capability("sgr0"));
  controls.OriginalColours = WithoutPadding(Capability("op"));
  controls.Bold = WithoutPadding(Capability("bold"));
  controls.Blink = WithoutPadding(Capability("blink"));
  controls.Reverse = WithoutPadding(Capability("rev"));
  controls.Foreground = Capability("setaf");
  controls.Background = Capability("setab");
  controls.AlternateOn = WithoutPadding(Capability("smacs"));
  controls.AlternateOff = WithoutPadding(Capability("rmacs"));
  controls.BackColourErase = Flag("bce");
  controls.WrapsAtOnce = Flag("am") && !Flag("xenl");
  return controls;
}

FrameWriter::FrameWriter(TerminalControls controls, const std::array<GlyphBytes, 256>& glyphs,
                         const std::array<CellLook, 256>& looks)
    : controls_(std::move(controls)), glyphs_(glyphs), looks_(looks) {
  // Without colours the terminal's own are never changed, nor set back.
  if (std::none_of(looks_.begin(), looks_.end(),
                   [](const CellLook& look) { return look.Foreground >= 0; })) {
    controls_.OriginalColours.clear();
  }
  for (int colour = 0; colour < 16; ++colour) {
    foregrounds_[static_cast<std::size_t>(colour)] = Expand(controls_.Foreground, colour);
    backgrounds_[static_cast<std::size_t>(colour)] = Expand(controls_.Background, colour);
  }
  for (int row = 0; row < kRows; ++row) {
    row_addresses_[static_cast<std::size_t>(row)] = Expand(controls_.RowAddress, row);
  }
  for (int column = 0; column < kColumns; ++column) {
    column_addresses_[static_cast<std::size_t>(column)] = Expand(controls_.ColumnAddress, column);
  }
  Forget(kRows, kColumns);
}

void FrameWriter::Forget(int terminalRows, int terminalColumns) {
  clear_ = true;
  terminal_rows_ = terminalRows;
  terminal_columns_ = terminalColumns;
  for (auto& row : shown_) row.fill(kUnknown);
  ForgetCursor();
  region_top_ = region_bottom_ = kUnknownRegion;
}

void FrameWriter::ForgetCursor() {
  cursor_row_ = cursor_column_ = -1;
  look_ = -1;
  alternate_known_ = false;
}

// The terminal shows the row's cells as wanted.
bool FrameWriter::Shows(const std::array<std::uint32_t, kColumns>& shown,
                        const std::array<Cell, kColumns>& wanted) {
  for (std::size_t column = 0; column < kColumns; ++column) {
    if (shown[column] != Key(wanted[column])) return false;
  }
  return true;
}

const std::string& FrameWriter::Address(int row, int column) {
  std::string& address =
      addresses_[static_cast<std::size_t>(row) * kColumns + static_cast<std::size_t>(column)];
  if (address.empty()) address = Expand(controls_.CursorAddress, row, column);
  return address;
}

void FrameWriter::Frame(const CellRows& cells, const PointerCell& pointer, const ScrollHint& hint,
                        std::string& out) {
  if (clear_) {
    SetAlternate(false, out);
    out += controls_.Normal;
    out += controls_.OriginalColours;
    look_ = -1;
    SetRegion(0, terminal_rows_ - 1, out);
    out += controls_.ClearScreen;
    cursor_row_ = cursor_column_ = controls_.ClearScreen.empty() ? -1 : 0;
    clear_ = false;
  } else if (hint.Count > 0) {
    Scroll(cells, hint, out);
  }
  for (int row = 0; row < kRows; ++row) {
    const auto& wanted = cells[static_cast<std::size_t>(row)];
    if (pointer.Shown && pointer.Row == row + 1) {
      auto withPointer = wanted;
      withPointer[static_cast<std::size_t>(std::clamp(pointer.Column, 1, kColumns) - 1)] =
          pointer.Look;
      DrawRow(row, withPointer, out);
    } else {
      DrawRow(row, wanted, out);
    }
  }
}

void FrameWriter::Message(const std::vector<std::string>& texts, std::string& out) {
  SetAlternate(false, out);
  out += controls_.Normal;
  out += controls_.OriginalColours;
  out += controls_.ClearScreen;
  const int count = std::min(static_cast<int>(texts.size()), terminal_rows_);
  const int top = std::max(0, (terminal_rows_ - count) / 2);
  for (int line = 0; line < count; ++line) {
    const std::string& text = texts[static_cast<std::size_t>(line)];
    const int length = static_cast<int>(text.size());
    out +=
        Expand(controls_.CursorAddress, top + line, std::max(0, (terminal_columns_ - length) / 2));
    out += text;
  }
  Forget(terminal_rows_, terminal_columns_);
}

void FrameWriter::Release(std::string& out) {
  SetAlternate(false, out);
  out += controls_.Normal;
  out += controls_.OriginalColours;
  SetRegion(0, terminal_rows_ - 1, out);
  ForgetCursor();
}

// Lets the terminal scroll the rows when that brings at least two of them to what they should
// show; the rows that come in are erased in the look of the bottom row's first cell, where the
// terminal erases in colour, and are drawn like any other.
void FrameWriter::Scroll(const CellRows& cells, const ScrollHint& hint, std::string& out) {
  const int top = hint.Top - 1;
  const int bottom = hint.Bottom - 1;
  const int count = hint.Count;
  if (top < 0 || bottom >= kRows || top >= bottom || count > bottom - top) return;
  if (controls_.ScrollRegion.empty() ||
      (controls_.ScrollUp.empty() && controls_.ScrollUpOne.empty())) {
    return;
  }
  int kept = 0;
  for (int row = top; row + count <= bottom; ++row) {
    if (Shows(shown_[static_cast<std::size_t>(row) + static_cast<std::size_t>(count)],
              cells[static_cast<std::size_t>(row)]))
      ++kept;
  }
  if (kept < 2) return;
  const Cell blank{' ', cells[static_cast<std::size_t>(bottom)][0].Attr};
  const CellLook& look = looks_[blank.Attr];
  const bool erasedInLook = !look.Reverse && (look.Background < 0 || controls_.BackColourErase) &&
                            !ErasesBeyondTheScreen(look);
  if (erasedInLook) {
    SetLook(blank.Attr, out);
  } else if (controls_.BackColourErase && terminal_columns_ > kColumns) {
    // The rows that come in are erased across the whole terminal: in its own colours, as the
    // rest of it beyond the screen is.
    SetAlternate(false, out);
    out += controls_.Normal;
    out += controls_.OriginalColours;
    look_ = -1;
  }
  SetRegion(top, bottom, out);
  out += Address(bottom, 0);
  if (!controls_.ScrollUp.empty() && (count > 1 || controls_.ScrollUpOne.empty())) {
    out += Expand(controls_.ScrollUp, count);
  } else {
    for (int line = 0; line < count; ++line) out += controls_.ScrollUpOne;
  }
  cursor_row_ = bottom;
  cursor_column_ = 0;
  for (int row = top; row + count <= bottom; ++row) {
    shown_[static_cast<std::size_t>(row)] =
        shown_[static_cast<std::size_t>(row) + static_cast<std::size_t>(count)];
  }
  for (int row = bottom - count + 1; row <= bottom; ++row) {
    shown_[static_cast<std::size_t>(row)].fill(erasedInLook ? Key(blank) : kUnknown);
  }
}

void FrameWriter::DrawRow(int row, const std::array<Cell, kColumns>& wanted, std::string& out) {
  auto& shown = shown_[static_cast<std::size_t>(row)];
  // From the blank end on, an erase shows the rest of the row; it is sent where it is shorter
  // than writing the cells up to the last that changed.
  const int blankEnd = BlankEnd(wanted);
  int lastChange = kColumns - 1;
  while (lastChange >= 0 && shown[static_cast<std::size_t>(lastChange)] ==
                                Key(wanted[static_cast<std::size_t>(lastChange)])) {
    --lastChange;
  }
  for (int column = 0; column < kColumns; ++column) {
    const Cell cell = wanted[static_cast<std::size_t>(column)];
    if (shown[static_cast<std::size_t>(column)] == Key(cell)) continue;
    if (column >= blankEnd &&
        lastChange - column + 1 >
            static_cast<int>(EraseToTheScreensEnd(column, looks_[cell.Attr]).size())) {
      MoveTo(row, column, wanted, out);
      SetLook(cell.Attr, out);
      out += EraseToTheScreensEnd(column, looks_[cell.Attr]);
      for (int rest = column; rest < kColumns; ++rest) {
        shown[static_cast<std::size_t>(rest)] = Key(wanted[static_cast<std::size_t>(rest)]);
      }
      return;
    }
    // A terminal that wraps at once would scroll the whole screen up for its last cell.
    if (controls_.WrapsAtOnce && row == terminal_rows_ - 1 && column == terminal_columns_ - 1) {
      continue;
    }
    MoveTo(row, column, wanted, out);
    Put(row, column, cell, out);
  }
}

// Where the row's blank end begins: the cells from there on show as blanks of one look (spaces,
// and the bytes that show as spaces) that an erase shows as they are. kColumns where there is
// no such end.
int FrameWriter::BlankEnd(const std::array<Cell, kColumns>& wanted) const {
  const std::uint8_t attribute = wanted[kColumns - 1].Attr;
  const CellLook& look = looks_[attribute];
  if (ErasesBeyondTheScreen(look) ? controls_.EraseCharacters.empty()
                                  : controls_.ClearToEnd.empty()) {
    return kColumns;
  }
  if (look.Reverse || (look.Background >= 0 && !controls_.BackColourErase)) return kColumns;
  int start = kColumns;
  while (start > 0) {
    const Cell cell = wanted[static_cast<std::size_t>(start - 1)];
    const GlyphBytes& glyph = glyphs_[cell.Char];
    if (cell.Attr != attribute || glyph.Length != 1 || glyph.Bytes[0] != ' ' || glyph.Alternate) {
      break;
    }
    --start;
  }
  return start;
}

// An erase to the end of a row in this look would colour the terminal's cells beyond the
// screen's 80 columns, which stay in the terminal's own colours.
bool FrameWriter::ErasesBeyondTheScreen(const CellLook& look) const {
  return terminal_columns_ > kColumns && look.Background >= 0 && controls_.BackColourErase;
}

// What erases a row from `column` to the screen's last column and no further.
std::string_view FrameWriter::EraseToTheScreensEnd(int column, const CellLook& look) {
  if (!ErasesBeyondTheScreen(look)) return controls_.ClearToEnd;
  std::string& erase = erasures_[static_cast<std::size_t>(column)];
  if (erase.empty()) erase = Expand(controls_.EraseCharacters, kColumns - column);
  return erase;
}

// Gets the cursor to a cell by the shortest way: the terminal's absolute and row or column
// moves, a carriage return or a line feed, each followed by writing again the cells on the way
// where they show as they are in the look the terminal draws in now.
void FrameWriter::MoveTo(int row, int column, const std::array<Cell, kColumns>& wanted,
                         std::string& out) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  // The best way so far: one or two moves, then the cells from `bestFrom` written again.
  std::string_view best;
  std::string_view bestThen;
  int bestFrom = column;
  std::size_t bestCost = std::numeric_limits<std::size_t>::max();
  const auto consider = [&](std::string_view move, std::string_view then, int from) {
    if (move.empty() && from != cursor_column_) return;
    const std::size_t cost = move.size() + then.size() + static_cast<std::size_t>(column - from);
    if (cost >= bestCost || !Rewritable(row, from, column, wanted)) return;
    best = move;
    bestThen = then;
    bestFrom = from;
    bestCost = cost;
  };
  if (cursor_row_ == row) {
    if (column > cursor_column_) consider({}, {}, cursor_column_);
    consider("\r", {}, 0);
    consider(column_addresses_[static_cast<std::size_t>(column)], {}, column);
  } else if (cursor_row_ >= 0) {
    // A line feed at the bottom of the scroll region would scroll it.
    const bool feedMoves = region_top_ != kUnknownRegion && cursor_row_ != region_bottom_ &&
                           cursor_row_ + 1 < terminal_rows_;
    if (row == cursor_row_ + 1 && feedMoves) consider("\r\n", {}, 0);
    const std::string& rowAddress = row_addresses_[static_cast<std::size_t>(row)];
    if (!rowAddress.empty()) {
      if (column >= cursor_column_) consider(rowAddress, {}, cursor_column_);
      consider("\r", rowAddress, 0);
    }
  }
  // No cursor address is as short as three bytes; the table of them is only looked at (and
  // brought into the cache) where no move of the cursor's own is shorter.
  if (bestCost > kShortestAddress) {
    const std::string& address = Address(row, column);
    if (address.size() < bestCost) {
      best = address;
      bestThen = {};
      bestFrom = column;
    }
  }
  out += best;
  out += bestThen;
  for (int between = bestFrom; between < column; ++between) {
    out += glyphs_[wanted[static_cast<std::size_t>(between)].Char].Bytes[0];
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

// The cells from..to (not including `to`) of the row show already as they should in the look
// drawn now, each one byte wide, so that writing them again moves the cursor over them.
bool FrameWriter::Rewritable(int row, int from, int to,
                             const std::array<Cell, kColumns>& wanted) const {
  const auto& shown = shown_[static_cast<std::size_t>(row)];
  for (int column = from; column < to; ++column) {
    const Cell cell = wanted[static_cast<std::size_t>(column)];
    const GlyphBytes& glyph = glyphs_[cell.Char];
    if (shown[static_cast<std::size_t>(column)] != Key(cell) || cell.Attr != look_ ||
        glyph.Length != 1 || !glyph.OneColumn || !alternate_known_ ||
        glyph.Alternate != alternate_) {
      return false;
    }
  }
  return true;
}

void FrameWriter::Put(int row, int column, Cell cell, std::string& out) {
  SetLook(cell.Attr, out);
  const GlyphBytes& glyph = glyphs_[cell.Char];
  SetAlternate(glyph.Alternate, out);
  out.append(glyph.Bytes.data(), glyph.Length);
  shown_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = Key(cell);
  // After the terminal's last column the cursor may wait to wrap, or not: where it is is not
  // known; nor after a character that may take two columns.
  if (glyph.OneColumn && column + 1 < terminal_columns_) {
    cursor_column_ = column + 1;
  } else {
    cursor_row_ = cursor_column_ = -1;
  }
}

void FrameWriter::SetLook(std::uint8_t attribute, std::string& out) {
  if (look_ == attribute) return;
  const CellLook& want = looks_[attribute];
  if (look_ >= 0) {
    const CellLook& have = looks_[static_cast<std::size_t>(look_)];
    if (have.Bold == want.Bold && have.Blink == want.Blink && have.Reverse == want.Reverse) {
      if (want.Foreground >= 0 && want.Foreground != have.Foreground) {
        out += foregrounds_[static_cast<std::size_t>(want.Foreground)];
      }
      if (want.Background >= 0 && want.Background != have.Background) {
        out += backgrounds_[static_cast<std::size_t>(want.Background)];
      }
      look_ = attribute;
      return;
    }
  }
  // The normal attributes may or may not leave the alternate set: it is left first.
  SetAlternate(false, out);
  out += controls_.Normal;
  if (want.Bold) out += controls_.Bold;
  if (want.Blink) out += controls_.Blink;
  if (want.Reverse) out += controls_.Reverse;
  if (want.Foreground >= 0) out += foregrounds_[static_cast<std::size_t>(want.Foreground)];
  if (want.Background >= 0) out += backgrounds_[static_cast<std::size_t>(want.Background)];
  look_ = attribute;
}

void FrameWriter::SetAlternate(bool on, std::string& out) {
  if (alternate_known_ && alternate_ == on) return;
  out += on ? controls_.AlternateOn : controls_.AlternateOff;
  alternate_ = on;
  alternate_known_ = true;
}

void FrameWriter::SetRegion(int top, int bottom, std::string& out) {
  if (region_top_ == top && region_bottom_ == bottom) return;
  region_top_ = top;
  region_bottom_ = bottom;
  if (controls_.ScrollRegion.empty()) return;  // the whole screen, always
  out += Expand(controls_.ScrollRegion, top, bottom);
  cursor_row_ = cursor_column_ = -1;  // a new region sends the cursor home on many terminals
}

}  // namespace varnelodium
