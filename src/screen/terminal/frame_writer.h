// A frame for a real terminal: the bytes that bring the terminal from what it shows (a copy of
// its cells kept here) to the console model's cells, in the terminal's own sequences. Only the
// cells that differ are sent; the cursor gets there by the shortest of the terminal's moves, a
// run of blanks to the end of a row is one erase, and a scroll of the event region is the
// terminal's own scroll where that sends less.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/mouse_service.h"
#include "screen/terminal/terminal_colours.h"
#include "screen/text_console.h"

namespace varnelodium {

// The terminal's sequences as its terminfo description gives them; parameterised ones are
// expanded with tiparm. Empty where the terminal has none.
struct TerminalControls {
  std::string CursorAddress;    // cup: row, column from 0
  std::string RowAddress;       // vpa
  std::string ColumnAddress;    // hpa
  std::string ScrollRegion;     // csr: top, bottom row from 0
  std::string ScrollUp;         // indn: lines
  std::string ScrollUpOne;      // ind
  std::string ClearToEnd;       // el
  std::string EraseCharacters;  // ech: count, the cursor staying where it is
  std::string ClearScreen;      // clear (homes the cursor)
  std::string Normal;           // sgr0
  std::string OriginalColours;  // op: the terminal's own colours
  std::string Bold;
  std::string Blink;
  std::string Reverse;
  std::string Foreground;        // setaf: colour number
  std::string Background;        // setab
  std::string AlternateOn;       // smacs
  std::string AlternateOff;      // rmacs
  bool BackColourErase = false;  // bce: an erase fills with the current background
  // am without xenl: writing the bottom right cell would scroll the whole screen.
  bool WrapsAtOnce = false;
};

// The controls of the current terminfo terminal (curses' setupterm or newterm).
TerminalControls ControlsFromTerminfo();

// How one code page 437 byte is written: its bytes in the terminal's character set, whether it
// is drawn in the alternate (line-drawing) set, and whether it takes one column for certain.
struct GlyphBytes {
  std::array<char, 4> Bytes{};
  std::uint8_t Length = 0;
  bool Alternate = false;
  bool OneColumn = true;
};

// Every code page 437 byte as the current curses terminal is sent it: UTF-8 in a UTF-8 locale,
// otherwise an ASCII stand-in or a line-drawing character of the terminal's alternate set.
std::array<GlyphBytes, 256> TerminalGlyphs(bool utf8);

// The rows the console scrolled up since the last frame, as its changes give them (from 1).
struct ScrollHint {
  int Top = 0;
  int Bottom = 0;
  int Count = 0;
};

class FrameWriter {
 public:
  FrameWriter(TerminalControls controls, const std::array<GlyphBytes, 256>& glyphs,
              const std::array<CellLook, 256>& looks);

  // The terminal's contents and modes are not known (at the start, after a resize, after
  // someone else wrote to it): the next frame clears it and draws every cell. The terminal's
  // size counts for its scroll region and its last cell.
  void Forget(int terminalRows, int terminalColumns);
  // Someone else moved the cursor or changed the attributes, but the cells are as they were.
  void ForgetCursor();

  // Appends to `out` what brings the terminal to `cells` with the pointer drawn over them.
  void Frame(const CellRows& cells, const PointerCell& pointer, const ScrollHint& hint,
             std::string& out);

  // Appends what clears the terminal and shows `texts` alone, each centred, together in the
  // middle of the terminal (as many as its rows hold); the next frame draws everything.
  void Message(const std::vector<std::string>& texts, std::string& out);

  // Appends what leaves the terminal in its plain state for someone else: the whole screen as
  // the scroll region, normal attributes, the standard character set.
  void Release(std::string& out);

 private:
  static constexpr std::uint32_t kUnknown = 0x10000;  // a cell whose contents are not known
  static std::uint32_t Key(Cell cell) {
    return static_cast<std::uint32_t>(cell.Char) | static_cast<std::uint32_t>(cell.Attr) << 8;
  }

  static bool Shows(const std::array<std::uint32_t, kColumns>& shown,
                    const std::array<Cell, kColumns>& wanted);
  void Scroll(const CellRows& cells, const ScrollHint& hint, std::string& out);
  void DrawRow(int row, const std::array<Cell, kColumns>& wanted, std::string& out);
  int BlankEnd(const std::array<Cell, kColumns>& wanted) const;
  bool ErasesBeyondTheScreen(const CellLook& look) const;
  std::string_view EraseToTheScreensEnd(int column, const CellLook& look);
  void MoveTo(int row, int column, const std::array<Cell, kColumns>& wanted, std::string& out);
  bool Rewritable(int row, int from, int to, const std::array<Cell, kColumns>& wanted) const;
  void Put(int row, int column, Cell cell, std::string& out);
  void SetLook(std::uint8_t attribute, std::string& out);
  void SetAlternate(bool on, std::string& out);
  void SetRegion(int top, int bottom, std::string& out);
  const std::string& Address(int row, int column);

  TerminalControls controls_;
  std::array<GlyphBytes, 256> glyphs_;
  std::array<CellLook, 256> looks_;
  std::array<std::string, 16> foregrounds_;
  std::array<std::string, 16> backgrounds_;
  std::array<std::string, kRows * kColumns> addresses_;  // cup of each cell, made when first used
  std::array<std::string, kRows> row_addresses_;
  std::array<std::string, kColumns> column_addresses_;
  std::array<std::string, kColumns> erasures_;  // ech of each count, made when first used

  std::array<std::array<std::uint32_t, kColumns>, kRows> shown_{};
  bool clear_ = true;
  int terminal_rows_ = kRows;
  int terminal_columns_ = kColumns;
  int cursor_row_ = -1;  // where the cursor is, from 0; -1 when not known
  int cursor_column_ = -1;
  int look_ = -1;  // the attribute byte the terminal draws in, -1 when not known
  bool alternate_ = false;
  bool alternate_known_ = false;
  // The scroll region, rows from 0: the whole screen, or not known (kUnknownRegion).
  static constexpr int kUnknownRegion = -1;
  int region_top_ = kUnknownRegion;
  int region_bottom_ = kUnknownRegion;
};

}  // namespace varnelodium
