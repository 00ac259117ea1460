/*
 * Checks how terminal input becomes PC keys, along three routes: key codes curses has decoded,
 * plain characters, and escape sequences that arrive one character at a time. The first two are
 * single calls compared with a table. The third keeps state in EscapeSequences, which adds
 * finished keys to a queue the caller owns, so KeysOf plays the caller's part for whole strings
 * and the last test steps through that state by hand.
 */
#include "screen/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <ostream>

#include <curses.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace varnelodium {
namespace {

struct CursesKeyCase {
  const char* Name;
  int Curses;
  RawKey::Kind Type;
  // For kFunction this is the F-key's number, for kCharacter the character, and for kOther the
  // PC's extended key code.
  int Code;
};

void PrintTo(const CursesKeyCase& c, std::ostream* out) {
  *out << c.Name;
}

constexpr RawKey::Kind kFunction = RawKey::Kind::FunctionKey;
constexpr RawKey::Kind kOther = RawKey::Kind::Other;
constexpr RawKey::Kind kCharacter = RawKey::Kind::Character;

class KeyFromCursesTest : public ::testing::TestWithParam<CursesKeyCase> {};

TEST_P(KeyFromCursesTest, GivesThePcKey) {
  const RawKey key = KeyFromCurses(GetParam().Curses);
  EXPECT_EQ(key.Type, GetParam().Type);
  EXPECT_EQ(key.Code, GetParam().Code);
}

// Curses numbers the F-keys in groups of twelve for each modifier: KEY_F(22) is 12 + 10, Shift
// with F10, and KEY_F(58) is 48 + 10, Alt with F10. The PC codes for F11 and F12 lie apart from
// the rest: Shift with F10 is 93, but with F12 it is 136. Keys without a PC counterpart must give
// kUnknownKeyCode, not a neighbour's code.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyFromCursesTest,
    ::testing::Values(
        CursesKeyCase{"F1", KEY_F(1), kFunction, 1}, CursesKeyCase{"F5", KEY_F(5), kFunction, 5},
        CursesKeyCase{"F10", KEY_F(10), kFunction, 10},
        CursesKeyCase{"F11", KEY_F(11), kOther, 133}, CursesKeyCase{"F12", KEY_F(12), kOther, 134},
        CursesKeyCase{"ShiftF1", KEY_F(13), kOther, 84},
        CursesKeyCase{"ShiftF10", KEY_F(22), kOther, 93},
        CursesKeyCase{"ShiftF12", KEY_F(24), kOther, 136},
        CursesKeyCase{"CtrlF1", KEY_F(25), kOther, 94},
        CursesKeyCase{"AltF10", KEY_F(58), kOther, 113},
        CursesKeyCase{"AltF12", KEY_F(60), kOther, 140}, CursesKeyCase{"Up", KEY_UP, kOther, 72},
        CursesKeyCase{"Down", KEY_DOWN, kOther, 80}, CursesKeyCase{"Left", KEY_LEFT, kOther, 75},
        CursesKeyCase{"Right", KEY_RIGHT, kOther, 77}, CursesKeyCase{"Home", KEY_HOME, kOther, 71},
        CursesKeyCase{"End", KEY_END, kOther, 79}, CursesKeyCase{"PageUp", KEY_PPAGE, kOther, 73},
        CursesKeyCase{"PageDown", KEY_NPAGE, kOther, 81},
        CursesKeyCase{"Insert", KEY_IC, kOther, 82}, CursesKeyCase{"Delete", KEY_DC, kOther, 83},
        CursesKeyCase{"ShiftTab", KEY_BTAB, kOther, 15},
        CursesKeyCase{"KeypadEnter", KEY_ENTER, kCharacter, 13},
        CursesKeyCase{"Backspace", KEY_BACKSPACE, kCharacter, 8},
        CursesKeyCase{"CtrlShiftF1", KEY_F(37), kOther, kUnknownKeyCode},
        CursesKeyCase{"Unknown", KEY_MAX - 1, kOther, kUnknownKeyCode}),
    [](const ::testing::TestParamInfo<CursesKeyCase>& test) {
      return std::string(test.param.Name);
    });

struct CharacterCase {
  const char* Name;
  std::uint32_t Character;
  int Code;
};

void PrintTo(const CharacterCase& c, std::ostream* out) {
  *out << c.Name;
}

class KeyFromCharacterTest : public ::testing::TestWithParam<CharacterCase> {};

// The type is Character in every case, even for control codes and for characters that have no PC
// code.
TEST_P(KeyFromCharacterTest, GivesTheCharacter) {
  const RawKey key = KeyFromCharacter(GetParam().Character);
  EXPECT_EQ(key.Type, kCharacter);
  EXPECT_EQ(key.Code, GetParam().Code);
}

// Codes above ASCII are code page 437: é becomes 0x82. The euro sign is not in that page and
// becomes '?'. Delete, 0x7F, gives 8, the same as Ctrl-H, since many terminals send it for
// Backspace.
INSTANTIATE_TEST_SUITE_P(
    Characters, KeyFromCharacterTest,
    ::testing::Values(CharacterCase{"Letter", 'v', 'v'}, CharacterCase{"Capital", 'Q', 'Q'},
                      CharacterCase{"Enter", '\r', 13}, CharacterCase{"Escape", 27, 27},
                      CharacterCase{"Tab", '\t', 9}, CharacterCase{"CtrlH", 8, 8},
                      CharacterCase{"Delete", 0x7F, 8}, CharacterCase{"EAcute", U'é', 0x82},
                      CharacterCase{"Pound", U'£', 0x9C}, CharacterCase{"Euro", U'€', '?'}),
    [](const ::testing::TestParamInfo<CharacterCase>& test) {
      return std::string(test.param.Name);
    });

}  // namespace
}  // namespace varnelodium

namespace varnelodium {
namespace {

// What the terminal adapter makes of characters that curses handed over one by one: sequences
// through EscapeSequences, every other character as itself.
std::vector<RawKey> KeysOf(std::string_view typed, bool ended) {
  EscapeSequences escapes;
  std::deque<RawKey> keys;
  for (const char c : typed) {
    // Going through unsigned char keeps bytes from 0x80 up at 128..255; a signed char would widen
    // to a huge number.
    const auto character = static_cast<std::uint32_t>(static_cast<unsigned char>(c));
    // Take returns false for a character that belongs to no sequence, and the caller must then
    // queue it. Both add to the same queue, which keeps the keys in typing order.
    if (!escapes.Take(character, keys)) keys.push_back(KeyFromCharacter(character));
  }
  // Says that no more input follows: a lone ESC becomes the Escape key, and a sequence cut short
  // is dropped.
  if (ended) escapes.End(keys);
  return {keys.begin(), keys.end()};
}

struct SequenceCase {
  const char* Name;
  const char* Typed;
  // An empty list means that the sequence must vanish without giving a key.
  std::vector<std::pair<RawKey::Kind, int>> Keys;
};

void PrintTo(const SequenceCase& c, std::ostream* out) {
  *out << c.Name;
}

class EscapeSequencesTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(EscapeSequencesTest, TakeEachSequenceWhole) {
  const std::vector<RawKey> keys = KeysOf(GetParam().Typed, true);
  // Stops here on a different count, as the loop indexes both lists.
  ASSERT_EQ(keys.size(), GetParam().Keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].Type, GetParam().Keys[i].first) << i;
    EXPECT_EQ(keys[i].Code, GetParam().Keys[i].second) << i;
  }
}

// The VT220 numbers skip some values: F5 is 15, F6 is 17, F10 is 21 and F11 is 23. SCO letters run
// on from M for F1, so V is F10 and X is F12. In "\033\033OP" the second ESC makes the first an
// Escape key and begins a sequence of its own, giving 27 and then F1. In "\033[1\r" the carriage
// return ends the unfinished sequence, which is lost, but still counts as Enter.
INSTANTIATE_TEST_SUITE_P(
    Sequences, EscapeSequencesTest,
    ::testing::Values(
        SequenceCase{"XtermF1", "\033OP", {{kFunction, 1}}},
        SequenceCase{"XtermF4", "\033OS", {{kFunction, 4}}},
        SequenceCase{"XtermF5", "\033[15~", {{kFunction, 5}}},
        SequenceCase{"XtermF10", "\033[21~", {{kFunction, 10}}},
        SequenceCase{"Vt220F1", "\033[11~", {{kFunction, 1}}},
        SequenceCase{"Vt220F4", "\033[14~", {{kFunction, 4}}},
        SequenceCase{"Vt220F6", "\033[17~", {{kFunction, 6}}},
        SequenceCase{"LinuxF1", "\033[[A", {{kFunction, 1}}},
        SequenceCase{"LinuxF5", "\033[[E", {{kFunction, 5}}},
        SequenceCase{"ScoF1", "\033[M", {{kFunction, 1}}},
        SequenceCase{"ScoF10", "\033[V", {{kFunction, 10}}},
        SequenceCase{"ScoF12", "\033[X", {{kOther, 134}}},
        SequenceCase{"F11", "\033[23~", {{kOther, 133}}},
        SequenceCase{"PageUp", "\033[5~", {{kOther, 73}}},
        SequenceCase{"PageDown", "\033[6~", {{kOther, 81}}},
        SequenceCase{"HomeXterm", "\033[H", {{kOther, 71}}},
        SequenceCase{"HomeVt220", "\033[1~", {{kOther, 71}}},
        SequenceCase{"EndRxvt", "\033[8~", {{kOther, 79}}},
        SequenceCase{"UpApplication", "\033OA", {{kOther, 72}}},
        SequenceCase{"TwoInARow", "\033OQ\033[[B", {{kFunction, 2}, {kFunction, 2}}},
        SequenceCase{"LetterAfter", "\033OPq", {{kFunction, 1}, {kCharacter, 'q'}}},
        SequenceCase{"LoneEscape", "\033", {{kCharacter, 27}}},
        SequenceCase{"EscapeThenKey", "\033\033OP", {{kCharacter, 27}, {kFunction, 1}}},
        // Unknown: nothing of them is a key, and no letter leaks.
        SequenceCase{"AltQ", "\033q", {}}, SequenceCase{"AltCapitalF", "\033F", {}},
        SequenceCase{"CtrlF1Xterm", "\033[1;5P", {}}, SequenceCase{"ShiftF2Ss3", "\033O2Q", {}},
        SequenceCase{"ShiftF3Rxvt", "\033[25$", {}}, SequenceCase{"CtrlF1Rxvt", "\033[11^", {}},
        SequenceCase{"UnknownTilde", "\033[99~", {}}, SequenceCase{"PasteStart", "\033[200~", {}},
        SequenceCase{"DeviceAttributes", "\033[?1;2c", {}},
        SequenceCase{"Ss3Unknown", "\033Oq", {}}, SequenceCase{"LinuxUnknown", "\033[[Z", {}},
        SequenceCase{"CutShortIsDropped", "\033[1;", {}},
        SequenceCase{"ControlCharacterBreaksIt", "\033[1\r", {{kCharacter, 13}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& test) {
      return std::string(test.param.Name);
    });

// Calls Take directly and never End, so the key can only come from the sequence's last character.
TEST(EscapeSequences, HoldAnOpenSequenceUntilItEnds) {
  EscapeSequences escapes;
  std::deque<RawKey> keys;
  EXPECT_TRUE(escapes.Take(0x1B, keys));
  EXPECT_TRUE(escapes.Take('[', keys));
  // Open tells the caller that characters are being held back although the queue is still empty.
  EXPECT_TRUE(escapes.Open());
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(escapes.Take('2', keys));
  EXPECT_TRUE(escapes.Take('~', keys));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].Code, 82);  // Insert
  EXPECT_FALSE(escapes.Open());
  // With nothing open, Take leaves a plain letter to the caller.
  EXPECT_FALSE(escapes.Take('v', keys));
  // A key curses decoded right after an ESC goes with it (Alt and the key).
  EXPECT_TRUE(escapes.Take(0x1B, keys));
  // The first call uses up the waiting ESC, so the second returns false and that key would stand
  // for itself.
  EXPECT_TRUE(escapes.TakeCursesKey());
  EXPECT_FALSE(escapes.TakeCursesKey());
  EXPECT_FALSE(escapes.Open());
}

}  // namespace
}  // namespace varnelodium
