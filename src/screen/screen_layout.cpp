#include "screen/screen_layout.h"

#include <array>

#include "screen/screen_state.h"

namespace varnelodium {
namespace {

constexpr int kHidden = 0;
constexpr int kSlots = 10;
constexpr int kSlotWidth = 8;

// The menu bar's templates, each with one caption field 6 cells wide. Slot 1 begins with a blank,
// slots 2..10 with the separator 0xB3 (a single vertical line in code page 437).
constexpr std::string_view kFirstSlotTemplate = "  \\    \\";
constexpr std::string_view kSlotTemplate = "\xB3 \\    \\";
constexpr std::string_view kSlotCaptionTemplate = " \\    \\";

constexpr auto kBlanks = [] {
  std::array<char, kColumns> blanks{};
  blanks.fill(' ');
  return blanks;
}();
constexpr std::string_view kBlankRow(kBlanks.data(), kBlanks.size());

void SetColourPair(TextConsole& console, ColourPair colours) {
  SetColours(console, colours.Foreground, colours.Background);
}

void HideMouse(ScreenState& screen) {
  if (screen.MousePresent != 0) MouseHide(screen.Mouse);
}

void ShowMouse(ScreenState& screen) {
  if (screen.MousePresent != 0) MouseShow(screen.Mouse);
}

// The column that centres a text of `length` characters in the 80 columns: (80 - length) / 2
// rounded to the nearest integer, a half going to the even neighbour. A text of 79 characters or
// more starts in column 1.
int NoticeColumn(std::size_t length) {
  if (length >= static_cast<std::size_t>(kColumns - 1)) return 1;
  const int twice = kColumns - static_cast<int>(length);  // twice the exact column
  const int lower = twice / 2;
  if (twice % 2 == 0) return lower;
  return lower % 2 == 0 ? lower : lower + 1;
}

// Writes the blank cell and the caption field of slot `slot` in the current colours.
void WriteSlotCaption(ScreenState& screen, int slot, ColourPair colours) {
  TextConsole& console = screen.Console;
  SetColourPair(console, colours);
  MoveCursor(console, MenuRow, kSlotWidth * slot - 6, kHidden);
  HideMouse(screen);
  WriteTemplate(console, kSlotCaptionTemplate, screen.Captions[static_cast<std::size_t>(slot - 1)]);
  ShowMouse(screen);
}

bool IsSlot(int slot) {
  return slot >= 1 && slot <= kSlots;
}

}  // namespace

// The title bar: row 1 in reverse video, the title from column 2. Only the title's first 79
// characters are shown, so that it never leaves row 1.
void DrawTitleBar(ScreenState& screen, std::string_view title) {
  TextConsole& console = screen.Console;
  SetColourPair(console, ReverseColours);
  MoveCursor(console, TitleBarRow, 1, kHidden);
  HideMouse(screen);
  WriteText(console, kBlankRow);
  MoveCursor(console, TitleBarRow, 2, kHidden);
  WriteText(console, title.substr(0, kColumns - 1));
  ShowMouse(screen);
  SetColourPair(console, NormalColours);
}

// The menu bar: one continuous run of 80 cells on row 24, every slot off. The cursor is left
// LineFull on row 24, so nothing scrolls.
void DrawMenuBar(ScreenState& screen) {
  TextConsole& console = screen.Console;
  SetColourPair(console, ReverseColours);
  MoveCursor(console, MenuRow, 1);
  HideMouse(screen);
  WriteTemplate(console, kFirstSlotTemplate, screen.Captions[0]);
  for (std::size_t slot = 2; slot <= kSlots; ++slot) {
    WriteTemplate(console, kSlotTemplate, screen.Captions[slot - 1]);
  }
  ShowMouse(screen);
  SetColourPair(console, NormalColours);
}

// Slot `slot` on: its blank cell and caption field in normal colours; the separator stays in
// reverse video. Numbers outside 1..10 do nothing.
void HighlightSlot(ScreenState& screen, int slot) {
  if (!IsSlot(slot)) return;
  WriteSlotCaption(screen, slot, NormalColours);
}

// Slot `slot` off: the same seven cells back in reverse video. Numbers outside 1..10 do nothing.
void UnhighlightSlot(ScreenState& screen, int slot) {
  if (!IsSlot(slot)) return;
  WriteSlotCaption(screen, slot, ReverseColours);
  SetColourPair(screen.Console, NormalColours);
}

// The notice: the text centred on row 25 in bright white on black, the rest of the row as it was,
// the cursor back where it was. A text longer than 80 characters is cut to 80.
void ShowNotice(ScreenState& screen, std::string_view text) {
  TextConsole& console = screen.Console;
  const int row = CursorRow(console);
  const int column = CursorColumn(console);
  const int noticeColumn = NoticeColumn(text.size());
  SetColourPair(console, BrightColours);
  MoveCursor(console, NoticeLine, noticeColumn, kHidden);
  HideMouse(screen);
  WriteText(console, text.substr(0, kColumns));
  ShowMouse(screen);
  SetColourPair(console, NormalColours);
  MoveCursor(console, row, column);
}

// Row 25 all blank in normal colours, the cursor back where it was.
void ClearNotice(ScreenState& screen) {
  TextConsole& console = screen.Console;
  const int row = CursorRow(console);
  const int column = CursorColumn(console);
  SetColourPair(console, NormalColours);
  MoveCursor(console, NoticeLine, 1, kHidden);
  HideMouse(screen);
  WriteText(console, kBlankRow);
  ShowMouse(screen);
  MoveCursor(console, row, column);
}

}  // namespace varnelodium
