/*
 * Checks how curses input is turned into PC key codes, with one table of cases for each entry
 * point. KeyFromCurses takes the numbers curses gives to special keys and KeyFromCharacter takes
 * typed characters. Both return a RawKey whose Type says how Code is to be read, so the tests
 * compare the two together. A curses key with no PC counterpart in the table must give Other with
 * kUnknownKeyCode.
 */
#include "routines/terminal_keys.h"

#include <gtest/gtest.h>

#include <curses.h>

namespace varnelodium {
namespace {

struct KeyCase {
  // Also becomes part of the test's name, so it must be unique in its table and hold nothing but
  // letters, digits and underscores.
  const char* Name;
  int Curses;
  RawKey::Kind Type;
  int Code;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.Name;
}

constexpr RawKey::Kind kFunction = RawKey::Kind::FunctionKey;
constexpr RawKey::Kind kOther = RawKey::Kind::Other;
constexpr RawKey::Kind kCharacter = RawKey::Kind::Character;

class KeyFromCursesTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyFromCursesTest, GivesThePcKey) {
  const RawKey key = KeyFromCurses(GetParam().Curses);
  EXPECT_EQ(key.Type, GetParam().Type);
  EXPECT_EQ(key.Code, GetParam().Code);
}

// The function keys come in blocks of twelve: KEY_F(1) is plain, KEY_F(13) has Shift and KEY_F(25)
// has Ctrl. The first ten codes of a shifted block are consecutive, so KEY_F(22), Shift with F10,
// gives 84 + 9 = 93. F11 and F12 lie outside that run, as 133 and 134 show.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyFromCursesTest,
    ::testing::Values(
        KeyCase{"F1", KEY_F(1), kFunction, 1}, KeyCase{"F5", KEY_F(5), kFunction, 5},
        KeyCase{"F10", KEY_F(10), kFunction, 10}, KeyCase{"F11", KEY_F(11), kOther, 133},
        KeyCase{"F12", KEY_F(12), kOther, 134}, KeyCase{"ShiftF1", KEY_F(13), kOther, 84},
        KeyCase{"ShiftF10", KEY_F(22), kOther, 93}, KeyCase{"ShiftF12", KEY_F(24), kOther, 136},
        KeyCase{"CtrlF1", KEY_F(25), kOther, 94}, KeyCase{"AltF10", KEY_F(58), kOther, 113},
        KeyCase{"AltF12", KEY_F(60), kOther, 140}, KeyCase{"Up", KEY_UP, kOther, 72},
        KeyCase{"Down", KEY_DOWN, kOther, 80}, KeyCase{"Left", KEY_LEFT, kOther, 75},
        KeyCase{"Right", KEY_RIGHT, kOther, 77}, KeyCase{"Home", KEY_HOME, kOther, 71},
        KeyCase{"End", KEY_END, kOther, 79}, KeyCase{"PageUp", KEY_PPAGE, kOther, 73},
        KeyCase{"PageDown", KEY_NPAGE, kOther, 81}, KeyCase{"Insert", KEY_IC, kOther, 82},
        KeyCase{"Delete", KEY_DC, kOther, 83}, KeyCase{"ShiftTab", KEY_BTAB, kOther, 15},
        KeyCase{"KeypadEnter", KEY_ENTER, kCharacter, 13},
        KeyCase{"Backspace", KEY_BACKSPACE, kCharacter, 8},
        KeyCase{"CtrlShiftF1", KEY_F(37), kOther, kUnknownKeyCode},
        KeyCase{"Unknown", KEY_MAX - 1, kOther, kUnknownKeyCode}),
    [](const ::testing::TestParamInfo<KeyCase>& test) { return std::string(test.param.Name); });

struct CharacterCase {
  const char* Name;
  std::uint32_t Character;
  int Code;
};

void PrintTo(const CharacterCase& c, std::ostream* out) {
  *out << c.Name;
}

class KeyFromCharacterTest : public ::testing::TestWithParam<CharacterCase> {};

TEST_P(KeyFromCharacterTest, GivesTheCharacter) {
  const RawKey key = KeyFromCharacter(GetParam().Character);
  EXPECT_EQ(key.Type, kCharacter);
  EXPECT_EQ(key.Code, GetParam().Code);
}

// Character 0x7F must arrive as backspace, 8. Letters beyond ASCII become code page 437 bytes, and
// the euro sign, which that page lacks, becomes a question mark.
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
