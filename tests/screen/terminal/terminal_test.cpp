// The terminal adapter on a real pseudo-terminal, its output rendered by a terminal emulator.
// Rendering runs mostly with TERM=screen (or screen-bce). Keys and mouse reports are fed in as
// an xterm sends them.
#include "screen/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "screen/cp437.h"
#include "screen/terminal/pty_screen.h"

namespace varnelodium {
namespace {

using test::PtyScreen;
using test::RenderedCell;
using test::Utf32;

// The terminal's colour numbers of the PC colours 0..7 (ANSI order: black, red, green, yellow,
// blue, magenta, cyan, white).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct MouseCall {
  MouseEventKind Kind;
  int Row;
  int Column;
  friend bool operator==(const MouseCall&, const MouseCall&) = default;
};

void PutText(TextConsole& console, int row, int column, std::string_view text,
             std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    console.Cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1) + i] =
        Cell{static_cast<std::uint8_t>(text[i]), attribute};
  }
  console.DirtyRows[static_cast<std::size_t>(row - 1)] = true;
  ++console.Generation;
}

void FillRow(TextConsole& console, int row, std::uint8_t character, std::uint8_t attribute) {
  PutText(console, row, 1, std::string(kColumns, static_cast<char>(character)), attribute);
}

// The event region's scroll as the console records it: rows 3..23 up to 2..22, row 23 blank in
// light grey on black, the scroll counted and row 23 not marked (it came in with the scroll).
void ScrollEventRegion(TextConsole& console) {
  for (int row = 2; row < 23; ++row) console.Cells[row - 1] = console.Cells[row];
  console.Cells[22].fill(Cell{' ', 0x07});
  console.ScrollTop = 2;
  console.ScrollBottom = 23;
  ++console.ScrollCount;
  ++console.Generation;
}

// The title bar and the menu bar as the drawing operations leave them.
void DrawLayout(TextConsole& console) {
  FillRow(console, 1, ' ', 0x70);
  PutText(console, 1, 2, "Varnelodium 4.0  MPU Version 1.5 rev A", 0x70);
  FillRow(console, 24, ' ', 0x70);
  const char* captions[10] = {"View", "", "", "", "", "Play", "Metro", "", "", "Quit"};
  for (int slot = 1; slot <= 10; ++slot) {
    const int column = 8 * slot - 7;
    if (slot > 1) PutText(console, 24, column, "\xB3", 0x70);
    PutText(console, 24, column + 2, captions[slot - 1], 0x70);
  }
}

class TerminalOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LINES");
    unsetenv("COLUMNS");
  }

  void Open(int rows, int columns, const char* type, const char* locale = "C.UTF-8",
            std::chrono::microseconds quiet = std::chrono::microseconds(0), bool noColour = false) {
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    pty_ = std::make_unique<PtyScreen>(rows, columns);
    Terminal::Options options;
    options.Output = pty_->Output();
    options.Input = pty_->Input();
    options.Type = type;
    options.QuietInterval = quiet;
    options.NoColour = noColour;
    options.Mouse = [this](MouseState&, MouseEventKind kind, int row, int column) {
      mouse_calls_.push_back(MouseCall{kind, row, column});
    };
    terminal_ = std::make_unique<Terminal>(options);
  }

  void TearDown() override {
    terminal_.reset();
    pty_.reset();
    std::setlocale(LC_CTYPE, "C");
  }

  // Brings the terminal up to date and returns how many bytes that sent.
  std::size_t Present() {
    terminal_->Present(console_, mouse_);
    return pty_->Sync();
  }

  // Pumps until `count` keys have come (or two seconds have passed).
  std::vector<RawKey> ReadKeys(std::size_t count) {
    std::vector<RawKey> keys;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (keys.size() < count && std::chrono::steady_clock::now() < deadline) {
      pty_->WaitReadable(20);
      terminal_->Pump(mouse_);
      for (RawKey key = terminal_->NextKey(); key.Type != RawKey::Kind::None;
           key = terminal_->NextKey()) {
        keys.push_back(key);
      }
    }
    return keys;
  }

  // Pumps until `count` mouse reports have come (or two seconds have passed).
  void ReadMouse(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (mouse_calls_.size() < count && std::chrono::steady_clock::now() < deadline) {
      pty_->WaitReadable(20);
      terminal_->Pump(mouse_);
    }
  }

  // The rendered screen shows the model's 80x25 cells: characters and colours.
  void ExpectShowsModel() {
    for (int row = 1; row <= kRows; ++row) {
      std::u32string expected;
      for (const Cell& cell : console_.Cells[static_cast<std::size_t>(row - 1)]) {
        expected += Cp437ToUnicode(cell.Char);
      }
      EXPECT_EQ(pty_->Row(row).substr(0, kColumns), expected) << "row " << row;
      for (int column = 1; column <= kColumns; ++column) {
        const Cell cell =
            console_.Cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
        const RenderedCell shown = pty_->At(row, column);
        ASSERT_EQ(shown.Foreground, kAnsiOfPc[cell.Attr & 7]) << row << "," << column;
        ASSERT_EQ(shown.Background, kAnsiOfPc[(cell.Attr >> 4) & 7]) << row << "," << column;
        ASSERT_EQ(shown.Bold, (cell.Attr & 8) != 0) << row << "," << column;
      }
    }
  }

  std::unique_ptr<PtyScreen> pty_;
  std::unique_ptr<Terminal> terminal_;
  TextConsole console_;
  MouseState mouse_;
  std::vector<MouseCall> mouse_calls_;
};

TEST_F(TerminalOnPty, ShowsTheTitleAndMenuRowsExactly) {
  Open(25, 80, "screen");
  DrawLayout(console_);
  Present();
  terminal_->Pump(mouse_);  // reading the keyboard draws nothing over the screen
  Present();

  const std::u32string title = Utf32(" Varnelodium 4.0  MPU Version 1.5 rev A");
  EXPECT_EQ(pty_->Row(1), title + std::u32string(80 - title.size(), U' '));
  EXPECT_EQ(pty_->Row(24), Utf32("  View  │       │       │       │       │ Play  │ Metro │"
                                 "       │       │ Quit  "));
  for (int column = 1; column <= 80; ++column) {
    for (int row : {1, 24}) {
      const RenderedCell cell = pty_->At(row, column);
      EXPECT_EQ(cell.Foreground, 0) << row << "," << column;
      EXPECT_EQ(cell.Background, 7) << row << "," << column;
    }
  }
  ExpectShowsModel();
}

struct TerminalColourCase {
  std::uint8_t Attribute;
  int Foreground;  // as the terminal numbers its colours
  int Background;
  bool Bold;
};

void PrintTo(const TerminalColourCase& c, std::ostream* out) {
  *out << "attribute" << static_cast<int>(c.Attribute);
}

class TerminalColours : public TerminalOnPty,
                        public ::testing::WithParamInterface<TerminalColourCase> {};

TEST_P(TerminalColours, ShowsTheAttributeAsRendered) {
  Open(25, 80, "screen");
  PutText(console_, 12, 30, "Colours", GetParam().Attribute);
  Present();
  for (int column = 30; column < 37; ++column) {
    const RenderedCell cell = pty_->At(12, column);
    EXPECT_EQ(cell.Foreground, GetParam().Foreground);
    EXPECT_EQ(cell.Background, GetParam().Background);
    EXPECT_EQ(cell.Bold, GetParam().Bold);
  }
  EXPECT_EQ(pty_->Row(12).substr(29, 7), U"Colours");
}

INSTANTIATE_TEST_SUITE_P(Pairs, TerminalColours,
                         ::testing::Values(TerminalColourCase{0x07, 7, 0, false},  // NormalColours
                                           TerminalColourCase{0x70, 0, 7, false},  // ReverseColours
                                           TerminalColourCase{0x0F, 7, 0, true},   // BrightColours
                                           TerminalColourCase{0x14, 1, 4, false},  // red on blue
                                           TerminalColourCase{0x3E, 3, 6, true},   // yellow on cyan
                                           TerminalColourCase{0x52, 2, 5,
                                                              false},  // green on magenta
                                           TerminalColourCase{0x61, 4, 3, false}),  // blue on brown
                         [](const ::testing::TestParamInfo<TerminalColourCase>& test) {
                           return "Attribute" + std::to_string(test.param.Attribute);
                         });

struct BrightCase {
  const char* Name;
  const char* Type;
  bool NoColour;
  int Foreground;  // of bright white (0x0F), as rendered
  bool Bold;
  bool MenuReverse;  // the menu bar (0x70) in reverse video rather than in colours
};

void PrintTo(const BrightCase& c, std::ostream* out) {
  *out << c.Name;
}

class TerminalBrightColours : public TerminalOnPty,
                              public ::testing::WithParamInterface<BrightCase> {};

// Bright white is colour 15 where the terminal has 16 colours, bold light grey where it has 8,
// and bold alone without colours, as with NO_COLOR.
TEST_P(TerminalBrightColours, ShowBrightWhiteAsTheTerminalCan) {
  const BrightCase& c = GetParam();
  Open(25, 80, c.Type, "C.UTF-8", std::chrono::microseconds(0), c.NoColour);
  PutText(console_, 25, 32, "Active Sensing ON", 0x0F);
  PutText(console_, 24, 3, "Quit", 0x70);
  PutText(console_, 10, 2, "Line", 0x07);
  Present();
  EXPECT_EQ(pty_->Row(25).substr(31, 17), U"Active Sensing ON");
  for (int column = 32; column <= 48; ++column) {
    const RenderedCell cell = pty_->At(25, column);
    EXPECT_EQ(cell.Foreground, c.Foreground) << column;
    EXPECT_EQ(cell.Bold, c.Bold) << column;
    EXPECT_FALSE(cell.Reverse) << column;
  }
  const RenderedCell menu = pty_->At(24, 3);
  EXPECT_EQ(menu.Reverse, c.MenuReverse);
  if (!c.MenuReverse) {
    EXPECT_EQ(menu.Background, 7);
  }
  EXPECT_FALSE(pty_->At(10, 2).Bold);
  if (c.NoColour) {
    EXPECT_EQ(pty_->Received().find("\033[3"), std::string::npos) << "no colour sent";
    EXPECT_EQ(pty_->Received().find("\033[9"), std::string::npos) << "no colour sent";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalBrightColours,
    ::testing::Values(BrightCase{"Screen256", "screen-256color", false, 15, false, false},
                      BrightCase{"Screen8", "screen", false, 7, true, false},
                      BrightCase{"Screen256NoColour", "screen-256color", true, -1, true, true},
                      BrightCase{"Screen8NoColour", "screen", true, -1, true, true}),
    [](const ::testing::TestParamInfo<BrightCase>& test) { return std::string(test.param.Name); });

TEST_F(TerminalOnPty, ShowsReverseVideoWithoutColours) {
  Open(25, 80, "vt100");
  PutText(console_, 3, 1, "Rev", 0x70);
  PutText(console_, 3, 5, "Nor", 0x07);
  PutText(console_, 3, 9, "Bri", 0x0F);
  Present();
  EXPECT_EQ(pty_->Row(3).substr(0, 11), U"Rev Nor Bri");
  EXPECT_TRUE(pty_->At(3, 1).Reverse);
  EXPECT_FALSE(pty_->At(3, 5).Reverse);
  EXPECT_FALSE(pty_->At(3, 9).Reverse);
  EXPECT_TRUE(pty_->At(3, 9).Bold);
}

TEST_F(TerminalOnPty, ShowsLineDrawingFromTheAlternateSetInTheCLocale) {
  Open(25, 80, "screen", "C");
  PutText(console_, 5, 1, "\xB3\xC4\xC9\xDA\x82\x01", 0x07);
  Present();
  EXPECT_EQ(pty_->Row(5).substr(0, 6), U"│─┌┌e?");
  EXPECT_EQ(pty_->Received().find('\xE2'), std::string::npos) << "no UTF-8 in the C locale";
}

TEST_F(TerminalOnPty, ScrollsTheEventRegionWithTheTerminalsOwnScroll) {
  // screen-bce: with background colour erase a scrolled-in row needs no blanks sent; without
  // it the row's blanks are written after the scroll.
  Open(25, 80, "screen-bce");
  DrawLayout(console_);
  for (int row = 2; row <= 23; ++row) {
    PutText(console_, row, 2, "Line " + std::to_string(row) + " of the first screen", 0x07);
  }
  const std::size_t fullRedraw = Present();

  constexpr int kEventLines = 12;
  std::size_t scrolling = 0;
  for (int line = 0; line < kEventLines; ++line) {
    ScrollEventRegion(console_);
    PutText(console_, 23, 2, " 90 144 Note ON on Channel " + std::to_string(line % 16 + 1), 0x07);
    scrolling += Present();
    ExpectShowsModel();
  }
  RecordProperty("BytesPerScrolledLine", static_cast<int>(scrolling / kEventLines));
  RecordProperty("BytesOfFullRedraw", static_cast<int>(fullRedraw));
  EXPECT_LT(scrolling, 64u * kEventLines);
  EXPECT_LT(scrolling * 8, fullRedraw * kEventLines);  // far below a redraw for each line

  // Several lines between two updates go out as one scroll.
  for (int line = 0; line < 5; ++line) {
    ScrollEventRegion(console_);
    PutText(console_, 23, 2, " F8 248 Timing Clock " + std::to_string(line), 0x07);
  }
  EXPECT_LT(Present(), 64u * 5);
  ExpectShowsModel();
}

TEST_F(TerminalOnPty, ScrollsEveryRowWhenTheScrollMovesThemAllOut) {
  Open(25, 80, "screen");
  for (int row = 2; row <= 23; ++row) PutText(console_, row, 1, "Row " + std::to_string(row), 0x07);
  Present();
  for (int line = 0; line < 30; ++line) {
    ScrollEventRegion(console_);
    PutText(console_, 23, 1, "New " + std::to_string(line), 0x07);
  }
  Present();
  ExpectShowsModel();
}

TEST_F(TerminalOnPty, SendsNothingWhenNothingChanged) {
  Open(25, 80, "screen");
  DrawLayout(console_);
  Present();
  EXPECT_EQ(Present(), 0u);
  ++console_.Generation;  // a change that leaves every cell as it was
  console_.DirtyRows[5] = true;
  EXPECT_EQ(Present(), 0u);
}

TEST_F(TerminalOnPty, AsksForALargerTerminalAndShowsEverythingOnceItIsLargeEnough) {
  Open(24, 80, "screen");
  DrawLayout(console_);
  Present();
  const std::u32string request = Utf32("Please make the terminal at least 80x25 (it is 80x24)");
  const std::size_t centred = (80 - request.size()) / 2;
  EXPECT_EQ(pty_->Row(12).substr(centred, request.size()), request);
  EXPECT_EQ(pty_->Row(1), std::u32string(80, U' '));
  EXPECT_TRUE(terminal_->TooSmall());

  // The program goes on underneath.
  PutText(console_, 23, 2, " 90 144 Note ON on Channel 1", 0x07);
  PutText(console_, 25, 32, "Active Sensing ON", 0x0F);
  Present();
  EXPECT_EQ(pty_->Row(12).substr(centred, request.size()), request);

  pty_->Resize(25, 80);
  terminal_->Pump(mouse_);
  Present();
  EXPECT_FALSE(terminal_->TooSmall());
  ExpectShowsModel();

  // Larger still: the screen stands at the top left.
  pty_->Resize(30, 100);
  terminal_->Pump(mouse_);
  Present();
  ExpectShowsModel();
  EXPECT_EQ(pty_->Row(1).substr(80), std::u32string(20, U' '));
  EXPECT_EQ(pty_->Row(28), std::u32string(100, U' '));

  pty_->Resize(20, 60);
  terminal_->Pump(mouse_);
  Present();
  const std::u32string smaller = Utf32("Please make the terminal at least 80x25 (it is 60x20)");
  EXPECT_EQ(pty_->Row(10).substr((60 - smaller.size()) / 2, smaller.size()), smaller);
}

// However narrow the terminal, the request stands whole on as many rows as it needs, broken
// between words, each row centred.
TEST(TerminalSizeRequest, FitsTheWidthBetweenWords) {
  for (const int width : {52, 40, 30, 12}) {
    PtyScreen pty(20, width);
    Terminal::Options options;
    options.Output = pty.Output();
    options.Input = pty.Input();
    options.Type = "screen";
    Terminal terminal(options);
    TextConsole console;
    MouseState mouse;
    terminal.Present(console, mouse);
    pty.Sync();
    std::string text;
    for (int row = 1; row <= 20; ++row) {
      std::string line;
      for (const char32_t c : pty.Row(row)) line += static_cast<char>(c);
      const std::size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      const std::size_t last = line.find_last_not_of(' ');
      const int left = static_cast<int>(first);
      const int right = width - 1 - static_cast<int>(last);
      EXPECT_LE(std::abs(left - right), 1) << "row " << row << " not centred: " << line;
      text += (text.empty() ? "" : " ") + line.substr(first, last - first + 1);
    }
    EXPECT_EQ(text,
              "Please make the terminal at least 80x25 (it is " + std::to_string(width) + "x20)")
        << "width " << width;
  }
}

// On a terminal larger than the screen, everything outside the 80x25 cells stays in the
// terminal's own background, however the rows were drawn, erased and scrolled.
TEST_F(TerminalOnPty, LeavesTheMarginBeyondTheScreenInOnePlainColour) {
  Open(30, 100, "xterm-256color");
  DrawLayout(console_);
  PutText(console_, 25, 32, "Active Sensing ON", 0x0F);
  Present();
  for (int line = 0; line < 30; ++line) {
    ScrollEventRegion(console_);
    PutText(console_, 23, 2, line % 2 == 0 ? " 90 144 Note ON on Channel 1" : " 3C  60", 0x07);
    if (line % 5 == 0) Present();
  }
  FillRow(console_, 12, ' ', 0x70);
  Present();
  EXPECT_EQ(pty_->Row(23).substr(0, 8), Utf32("  3C  60"));
  for (int row = 1; row <= 30; ++row) {
    for (int column = row <= kRows ? kColumns + 1 : 1; column <= 100; ++column) {
      ASSERT_EQ(pty_->At(row, column).Background, -1) << row << "," << column;
    }
  }
}

TEST_F(TerminalOnPty, DrawsTheMousePointerAndRestoresTheCellsItLeaves) {
  Open(25, 80, "screen");
  DrawLayout(console_);
  PutText(console_, 10, 1, "Pointer over this text", 0x07);
  mouse_.Installed = true;
  mouse_.Visible = true;
  mouse_.PositionKnown = true;
  mouse_.X = 8 * 4;  // column 5
  mouse_.Y = 8 * 9;  // row 10
  Present();
  EXPECT_EQ(pty_->At(10, 5).Character, U't');
  EXPECT_EQ(pty_->At(10, 5).Foreground, 0);  // black on light grey
  EXPECT_EQ(pty_->At(10, 5).Background, 7);

  mouse_.X = 8 * 74;  // column 75 of the menu bar: light grey on black
  mouse_.Y = 8 * 23;
  Present();
  EXPECT_EQ(pty_->At(24, 75).Character, U'Q');
  EXPECT_EQ(pty_->At(24, 75).Foreground, 7);
  EXPECT_EQ(pty_->At(24, 75).Background, 0);
  EXPECT_EQ(pty_->At(10, 5).Foreground, 7);  // the cell it left shows itself again
  EXPECT_EQ(pty_->At(10, 5).Background, 0);

  mouse_.Visible = false;
  Present();
  ExpectShowsModel();
}

TEST_F(TerminalOnPty, KeepsThePointerOutOfTheScrolledRows) {
  Open(25, 80, "screen-bce");
  for (int row = 2; row <= 23; ++row) PutText(console_, row, 2, "Row " + std::to_string(row), 0x07);
  mouse_.Installed = true;
  mouse_.Visible = true;
  mouse_.PositionKnown = true;
  mouse_.X = 8 * 2;
  mouse_.Y = 8 * 14;  // row 15, inside the event region
  Present();
  ScrollEventRegion(console_);
  PutText(console_, 23, 2, "New row", 0x07);
  Present();
  const RenderedCell under = pty_->At(15, 3);
  EXPECT_EQ(under.Foreground, 0);
  EXPECT_EQ(under.Background, 7);
  mouse_.Visible = false;
  Present();
  ExpectShowsModel();
}

TEST_F(TerminalOnPty, DeliversKeysAsThePcKeyboard) {
  Open(25, 80, "xterm");
  // F1..F10 as xterm sends them, a letter, an arrow, Enter, Backspace, F11 and Delete.
  pty_->Send(
      "\033OP\033OQ\033OR\033OS\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~"
      "v\033OA\r\x7f\033[23~\033[3~");
  std::vector<RawKey> keys = ReadKeys(16);
  pty_->Send("\033");  // a lone ESC, taken after the short escape delay
  const std::vector<RawKey> escape = ReadKeys(1);
  keys.insert(keys.end(), escape.begin(), escape.end());

  std::vector<RawKey> expected;
  for (std::uint8_t key = 1; key <= 10; ++key) expected.push_back({RawKey::Kind::FunctionKey, key});
  expected.push_back({RawKey::Kind::Character, 'v'});
  expected.push_back({RawKey::Kind::Other, 72});
  expected.push_back({RawKey::Kind::Character, 13});
  expected.push_back({RawKey::Kind::Character, 8});
  expected.push_back({RawKey::Kind::Other, 133});
  expected.push_back({RawKey::Kind::Other, 83});
  expected.push_back({RawKey::Kind::Character, 27});
  ASSERT_EQ(keys.size(), expected.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].Type, expected[i].Type) << "key " << i;
    EXPECT_EQ(keys[i].Code, expected[i].Code) << "key " << i;
  }
  EXPECT_EQ(terminal_->NextKey().Type, RawKey::Kind::None);
}

// A lone ESC is the Escape key as soon as curses has waited its short delay for more, and a key
// typed after it is that key, not Alt with it; an ESC that arrives with more in one burst still
// begins a sequence, taken whole.
TEST_F(TerminalOnPty, TakesALoneEscapeAtOnceAndTheKeyAfterItAsItself) {
  Open(25, 80, "xterm");
  pty_->Send("\033");
  ASSERT_TRUE(pty_->WaitReadable(1000));
  terminal_->Pump(mouse_);
  RawKey key = terminal_->NextKey();
  EXPECT_EQ(key.Type, RawKey::Kind::Character);
  EXPECT_EQ(key.Code, 27) << "the Escape key waited for a later look";
  pty_->Send("v");
  ASSERT_TRUE(pty_->WaitReadable(1000));
  terminal_->Pump(mouse_);
  key = terminal_->NextKey();
  EXPECT_EQ(key.Type, RawKey::Kind::Character);
  EXPECT_EQ(key.Code, 'v') << "the key after a lone Escape was taken as Alt with it";
  pty_->Send("\033q\033OQ");
  const std::vector<RawKey> keys = ReadKeys(1);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].Type, RawKey::Kind::FunctionKey);
  EXPECT_EQ(keys[0].Code, 2);
  EXPECT_EQ(terminal_->NextKey().Type, RawKey::Kind::None);
}

// The F-key variants of the common terminals, F1 to F10 in order.
struct KeyVariant {
  const char* Name;
  std::vector<std::string> Keys;
};
const KeyVariant kXtermKeys{"Xterm",
                            {"\033OP", "\033OQ", "\033OR", "\033OS", "\033[15~", "\033[17~",
                             "\033[18~", "\033[19~", "\033[20~", "\033[21~"}};
// rxvt sends the same as VT220 and PuTTY's default.
const KeyVariant kVt220Keys{"Vt220",
                            {"\033[11~", "\033[12~", "\033[13~", "\033[14~", "\033[15~", "\033[17~",
                             "\033[18~", "\033[19~", "\033[20~", "\033[21~"}};
const KeyVariant kLinuxKeys{"Linux",
                            {"\033[[A", "\033[[B", "\033[[C", "\033[[D", "\033[[E", "\033[17~",
                             "\033[18~", "\033[19~", "\033[20~", "\033[21~"}};
const KeyVariant kScoKeys{"Sco",
                          {"\033[M", "\033[N", "\033[O", "\033[P", "\033[Q", "\033[R", "\033[S",
                           "\033[T", "\033[U", "\033[V"}};

struct KeyVariantCase {
  const char* Type;
  const KeyVariant* Variant;
};

void PrintTo(const KeyVariantCase& c, std::ostream* out) {
  *out << c.Type << "_" << c.Variant->Name;
}

class TerminalKeyVariants : public TerminalOnPty,
                            public ::testing::WithParamInterface<KeyVariantCase> {};

// Each variant gives F1 to F10 whatever TERM says, the terminfo entry's own keys included. Where
// the terminal's mouse reports begin with ESC [ M (TERM=linux, screen), that is a mouse report
// and not SCO's F1, which is then left out.
TEST_P(TerminalKeyVariants, GiveF1ToF10) {
  Open(25, 80, GetParam().Type);
  const bool x10Mouse = TerminalCapability("kmous") == "\033[M";
  std::vector<RawKey> expected;
  for (std::size_t n = 1; n <= 10; ++n) {
    const std::string& sequence = GetParam().Variant->Keys[n - 1];
    if (x10Mouse && sequence == "\033[M") continue;
    pty_->Send(sequence);
    expected.push_back({RawKey::Kind::FunctionKey, static_cast<std::uint8_t>(n)});
  }
  pty_->Send("x");
  expected.push_back({RawKey::Kind::Character, 'x'});
  const std::vector<RawKey> keys = ReadKeys(expected.size());
  ASSERT_EQ(keys.size(), expected.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].Type, expected[i].Type) << "key " << i;
    EXPECT_EQ(keys[i].Code, expected[i].Code) << "key " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalKeyVariants, ::testing::ValuesIn([] {
      std::vector<KeyVariantCase> cases;
      for (const char* type : {"xterm", "linux", "screen", "vt100"}) {
        for (const KeyVariant* variant : {&kXtermKeys, &kVt220Keys, &kLinuxKeys, &kScoKeys}) {
          cases.push_back({type, variant});
        }
      }
      return cases;
    }()),
    [](const ::testing::TestParamInfo<KeyVariantCase>& test) {
      std::string type = test.param.Type;
      type[0] = static_cast<char>(type[0] - 'a' + 'A');
      return type + test.param.Variant->Name;
    });

class TerminalUnknownSequences : public TerminalOnPty,
                                 public ::testing::WithParamInterface<const char*> {};

// Sequences no table knows, each followed by a letter: no character of them arrives as a key of
// its own (a key curses knows by its terminfo entry may arrive, as a key without a character).
TEST_P(TerminalUnknownSequences, LeakNoCharacter) {
  Open(25, 80, GetParam());
  const char* unknown[] = {"\033q",     "\033[1;5P", "\033O2Q", "\033[25$",   "\033[99~",
                           "\033[200~", "\033Oq",    "\033[[Z", "\033[?1;2c", "\033OQ\033[11;2~"};
  std::vector<RawKey> keys;
  for (const char* sequence : unknown) {
    pty_->Send(std::string(sequence) + "v");
    keys.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline &&
           (keys.empty() || keys.back().Type != RawKey::Kind::Character)) {
      const std::vector<RawKey> more = ReadKeys(1);
      keys.insert(keys.end(), more.begin(), more.end());
    }
    ASSERT_FALSE(keys.empty()) << sequence;
    EXPECT_EQ(keys.back().Type, RawKey::Kind::Character) << sequence;
    EXPECT_EQ(keys.back().Code, 'v') << sequence;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      const bool f2 = keys[i].Type == RawKey::Kind::FunctionKey && keys[i].Code == 2;
      EXPECT_TRUE(keys[i].Type == RawKey::Kind::Other || (f2 && i == 0))
          << sequence << " key " << i << " code " << int(keys[i].Code);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalUnknownSequences,
                         ::testing::Values("xterm", "linux", "screen", "vt100"),
                         [](const ::testing::TestParamInfo<const char*>& test) {
                           return std::string(test.param);
                         });

TEST_F(TerminalOnPty, ReportsSgrMouseEventsInCells) {
  Open(25, 80, "xterm");
  ASSERT_TRUE(terminal_->HasMouse());
  Present();
  EXPECT_EQ(pty_->MouseMode(), 3) << "any-motion reports asked for";  // VTERM_PROP_MOUSE_MOVE
  pty_->Send("\033[<35;30;10M");                                      // motion to column 30, row 10
  ReadMouse(1);
  pty_->Send("\033[<0;12;24M");  // left press on column 12 of row 24
  ReadMouse(2);
  pty_->Send("\033[<0;12;24m");  // and its release
  ReadMouse(3);
  pty_->Send("\033[<0;200;60M");  // beyond the screen: at its edge
  ReadMouse(4);
  pty_->Send("\033[<0;200;60m");
  ReadMouse(5);
  const std::vector<MouseCall> expected = {
      {MouseEventKind::Move, 10, 30},        {MouseEventKind::LeftPress, 24, 12},
      {MouseEventKind::LeftRelease, 24, 12}, {MouseEventKind::LeftPress, 25, 80},
      {MouseEventKind::LeftRelease, 25, 80},
  };
  EXPECT_EQ(mouse_calls_, expected);
}

TEST_F(TerminalOnPty, AfterFindingNoKeyLooksAgainOnlyOnceTheQuietIntervalHasPassed) {
  Open(25, 80, "xterm", "C.UTF-8", std::chrono::seconds(1));
  terminal_->Pump(mouse_);  // nothing typed yet
  pty_->Send("a");
  ASSERT_TRUE(pty_->WaitReadable(1000));
  terminal_->Pump(mouse_);
  EXPECT_EQ(terminal_->NextKey().Type, RawKey::Kind::None) << "looked within the interval";
  std::vector<RawKey> keys = ReadKeys(1);
  ASSERT_EQ(keys.size(), 1u) << "not taken once the interval had passed";
  EXPECT_EQ(keys[0].Code, 'a');

  // A look that found a key is followed by another at once: keys come in bursts.
  pty_->Send("b");
  ASSERT_TRUE(pty_->WaitReadable(1000));
  terminal_->Pump(mouse_);
  const RawKey next = terminal_->NextKey();
  EXPECT_EQ(next.Type, RawKey::Kind::Character);
  EXPECT_EQ(next.Code, 'b');
}

TEST_F(TerminalOnPty, TakesAPressAndReleaseInOneReadAsAClick) {
  Open(25, 80, "xterm");
  pty_->Send("\033[<0;75;24M\033[<0;75;24m");
  ReadMouse(1);
  terminal_->Pump(mouse_);
  const std::vector<MouseCall> click = {{MouseEventKind::LeftClick, 24, 75}};
  EXPECT_EQ(mouse_calls_, click);
}

TEST_F(TerminalOnPty, ReportsTheOlderMouseProtocolWhoseReleaseNamesNoButton) {
  Open(25, 80, "screen");
  ASSERT_TRUE(terminal_->HasMouse());
  pty_->Send(std::string("\033[M") + char(32 + 0) + char(32 + 41) + char(32 + 24));
  ReadMouse(1);
  pty_->Send(std::string("\033[M") + char(32 + 3) + char(32 + 41) + char(32 + 24));
  ReadMouse(2);
  const std::vector<MouseCall> expected = {{MouseEventKind::LeftPress, 24, 41},
                                           {MouseEventKind::LeftRelease, 24, 41}};
  EXPECT_EQ(mouse_calls_, expected);
}

TEST_F(TerminalOnPty, LeavesATerminalWithoutMouseReportsAlone) {
  Open(25, 80, "vt100");
  Present();
  EXPECT_FALSE(terminal_->HasMouse());
  EXPECT_EQ(pty_->MouseMode(), 0);
  EXPECT_EQ(pty_->Received().find("\033[?100"), std::string::npos);
}

TEST_F(TerminalOnPty, RestoreLeavesTheAlternateScreenAndShowsTheCursor) {
  Open(25, 80, "xterm");
  DrawLayout(console_);
  Present();
  EXPECT_TRUE(pty_->AlternateScreen());
  EXPECT_FALSE(pty_->CursorVisible());
  const std::size_t before = pty_->Received().size();
  terminal_->Restore();
  pty_->Sync();
  const std::string restore = pty_->Received().substr(before);
  EXPECT_NE(restore.find("\033[?1049l"), std::string::npos) << "rmcup";
  EXPECT_NE(restore.find("\033[?25h"), std::string::npos) << "cursor shown";
  EXPECT_FALSE(pty_->AlternateScreen());
  EXPECT_EQ(pty_->MouseMode(), 0);

  // Once restored, the terminal is left alone.
  terminal_->Restore();
  PutText(console_, 2, 1, "After the end", 0x07);
  terminal_->Present(console_, mouse_);
  terminal_->Pump(mouse_);
  EXPECT_EQ(pty_->Sync(), 0u);
}

// Ctrl-S and Ctrl-Q reach the program as keys while the screen is up, and the terminal's own
// flow control is back afterwards.
TEST_F(TerminalOnPty, TurnsOffFlowControlWhileTheScreenIsUp) {
  const auto flowControl = [this] {
    termios modes{};
    EXPECT_EQ(tcgetattr(pty_->SlaveDescriptor(), &modes), 0);
    return modes.c_iflag & (IXON | IXOFF);
  };
  Open(25, 80, "screen");
  terminal_.reset();  // the terminal as the shell leaves it: flow control on
  termios modes{};
  ASSERT_EQ(tcgetattr(pty_->SlaveDescriptor(), &modes), 0);
  modes.c_iflag |= IXON | IXOFF;
  ASSERT_EQ(tcsetattr(pty_->SlaveDescriptor(), TCSANOW, &modes), 0);
  Terminal::Options options;
  options.Output = pty_->Output();
  options.Input = pty_->Input();
  options.Type = "screen";
  terminal_ = std::make_unique<Terminal>(options);
  EXPECT_EQ(flowControl(), 0u);
  pty_->Send("\x13\x11");  // Ctrl-S, Ctrl-Q
  const std::vector<RawKey> keys = ReadKeys(2);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].Code, 0x13);
  EXPECT_EQ(keys[1].Code, 0x11);
  terminal_->Restore();
  EXPECT_EQ(flowControl(), static_cast<tcflag_t>(IXON | IXOFF));
}

// A terminal that takes nothing (its reader stalled) never holds the program: each frame
// returns at once, what the terminal did not take waits, and the frames meanwhile add up into
// the one that follows, so that the screen ends up showing the model.
TEST_F(TerminalOnPty, KeepsWhatAStalledTerminalDoesNotTakeForTheNextFrame) {
  Open(25, 80, "screen");
  DrawLayout(console_);
  int frame = 0;
  const auto change = [this, &frame] {
    ++frame;
    for (int row = 2; row <= 23; ++row) {
      PutText(console_, row, 1, std::to_string(frame * 1000 + row) + " stalled", 0x07);
    }
  };
  // Nothing reads the terminal: it fills up.
  while (terminal_->OutputWaiting() == 0 && frame < 5000) {
    change();
    terminal_->Present(console_, mouse_);
  }
  ASSERT_GT(terminal_->OutputWaiting(), 0u) << "the terminal never filled";
  const std::size_t waiting = terminal_->OutputWaiting();
  for (int i = 0; i < 20; ++i) {
    change();
    EXPECT_TRUE(terminal_->Behind(console_, mouse_));
    terminal_->Present(console_, mouse_);
  }
  // The kernel may still find room for some of it (the pseudo-terminal moves what it holds on
  // to the other side in its own time), but no new frame joins it.
  EXPECT_LE(terminal_->OutputWaiting(), waiting) << "no frame is made while one waits";
  // The terminal is read again: what waited goes out, then a frame with every change.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (terminal_->Behind(console_, mouse_) && std::chrono::steady_clock::now() < deadline) {
    pty_->Drain();
    pollfd room{pty_->SlaveDescriptor(), POLLOUT, 0};
    ::poll(&room, 1, 20);
    terminal_->Present(console_, mouse_);
  }
  EXPECT_FALSE(terminal_->Behind(console_, mouse_));
  pty_->Sync();
  ExpectShowsModel();
}

TEST(TerminalSetUp, RefusesTerminalsTheScreenCannotUse) {
  PtyScreen pty(25, 80);
  for (const char* type : {"no-such-terminal", "dumb"}) {
    Terminal::Options options;
    options.Output = pty.Output();
    options.Input = pty.Input();
    options.Type = type;
    try {
      Terminal terminal(options);
      ADD_FAILURE() << type << " was taken";
    } catch (const TerminalUnavailable& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(type), std::string::npos) << refusal.what();
      EXPECT_NE(std::string(refusal.what()).find("--dump"), std::string::npos) << refusal.what();
    }
  }
  EXPECT_EQ(pty.Sync(), 0u) << "nothing sent to the terminal";
}

// TERM unset or empty is said as such, with what to set it to; not blamed on the database.
TEST(TerminalSetUp, SaysThatTermIsNotSet) {
  const char* saved = std::getenv("TERM");
  const std::string kept = saved != nullptr ? saved : "";
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    PtyScreen pty(25, 80);
    if (value == nullptr) {
      unsetenv("TERM");
    } else {
      setenv("TERM", value, 1);
    }
    Terminal::Options options;
    options.Output = pty.Output();
    options.Input = pty.Input();
    try {
      Terminal terminal(options);
      ADD_FAILURE() << "a terminal without TERM was taken";
    } catch (const TerminalUnavailable& refusal) {
      const std::string text = refusal.what();
      EXPECT_NE(text.find("TERM is not set"), std::string::npos) << text;
      EXPECT_NE(text.find("TERM=xterm-256color"), std::string::npos) << text;
      EXPECT_EQ(text.find("database"), std::string::npos) << text;
    }
    EXPECT_EQ(pty.Sync(), 0u) << "nothing sent to the terminal";
  }
  if (saved != nullptr) {
    setenv("TERM", kept.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

// Without a terminal on standard input and output the program is told to use --dump.
TEST(TerminalSetUp, NeedsATerminalOnStandardInputAndOutput) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    try {
      Terminal::OpenProcessTerminal();
    } catch (const TerminalUnavailable& refusal) {
      const std::string text = refusal.what();
      if (write(report[1], text.data(), text.size()) < 0) _exit(2);
      _exit(0);
    }
    _exit(1);
  }
  close(report[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(text.find("needs a terminal"), std::string::npos) << text;
  EXPECT_NE(text.find("--dump"), std::string::npos) << text;
}

}  // namespace
}  // namespace varnelodium
