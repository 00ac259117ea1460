/*
 * Runs strings with escape sequences, control characters and UTF-8 through TerminalSafe and
 * compares each result with the exact text expected. One parameterized test serves every row of
 * the table, so a new rule needs only a new row. A row fixes both what becomes a question mark and
 * how many bytes one mark stands for.
 */
#include "core/safe_text.h"

#include <gtest/gtest.h>

namespace varnelodium {
namespace {

struct SafeCase {
  const char* name;
  // A std::string, since a case may hold a zero byte: ControlCharacters passes the length 11, as
  // the bare literal would end at its zero byte and lose the f.
  std::string text;
  std::string expected;
  // With false, well-formed characters beyond ASCII are replaced too, one mark per character: the
  // four bytes c3 bc c3 9f give two marks.
  bool utf8 = true;
};

void PrintTo(const SafeCase& c, std::ostream* out) {
  *out << c.name;
}

class TerminalSafeText : public ::testing::TestWithParam<SafeCase> {};

TEST_P(TerminalSafeText, ReplacesWhatATerminalWouldActOn) {
  EXPECT_EQ(TerminalSafe(GetParam().text, GetParam().utf8), GetParam().expected);
}

// A whole escape sequence gives one mark, but bytes that form no valid character give one each:
// the overlong c0 af two, the surrogate ed a0 80 three. A raw 9b loses only itself, so its 31m
// stays as text. Some literals are split because a hex escape takes in every hex digit after it:
// \x07B would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Names, TerminalSafeText,
    ::testing::Values(SafeCase{"PlainName", "USB MIDI Interface MIDI 1",
                               "USB MIDI Interface MIDI 1"},
                      SafeCase{"TrailingNewlineAndBlanks", "  VirMIDI 0-0 \n", "VirMIDI 0-0"},
                      SafeCase{"ColourSequence", "Evil\x1b[31mRed\x1b[0m", "Evil?Red?"},
                      SafeCase{"CursorMoveWithParameters", "A\x1b[10;20HB", "A?B"},
                      SafeCase{"PrivateModeSequence", "A\x1b[?1049hB", "A?B"},
                      SafeCase{"WindowTitleEndedByBell",
                               "A\x1b]0;owned\x07"
                               "B",
                               "A?B"},
                      SafeCase{"WindowTitleEndedByStringTerminator", "A\x1b]2;x\x1b\\B", "A?B"},
                      SafeCase{"CharsetSelection", "A\x1b(0B", "A?B"},
                      SafeCase{"TwoByteEscape",
                               "A\x1b"
                               "cB",
                               "A?B"},
                      SafeCase{"EscapeAtTheEnd", "A\x1b", "A?"},
                      SafeCase{"UnfinishedSequenceRunsToTheEnd", "A\x1b[12", "A?"},
                      SafeCase{"ControlCharacters",
                               std::string("a\tb\rc\bd\x7f"
                                           "e\0f",
                                           11),
                               "a?b?c?d?e?f"},
                      SafeCase{"Utf8Kept", "Gr\xc3\xbc\xc3\x9f Gott \xe2\x82\xac",
                               "Gr\xc3\xbc\xc3\x9f Gott \xe2\x82\xac"},
                      SafeCase{"Utf8WithoutAUtf8Terminal", "Gr\xc3\xbc\xc3\x9f", "Gr??", false},
                      SafeCase{"EightBitCsi",
                               "A\x9b"
                               "31mB",
                               "A?31mB"},
                      SafeCase{"C1ControlInUtf8",
                               "A\xc2\x9b"
                               "31mB",
                               "A?31mB"},
                      SafeCase{"BidiOverride",
                               "abc\xe2\x80\xae"
                               "def",
                               "abc?def"},
                      SafeCase{"StrayContinuationByte",
                               "a\x80"
                               "b",
                               "a?b"},
                      SafeCase{"OverlongSlash",
                               "a\xc0\xaf"
                               "b",
                               "a??b"},
                      SafeCase{"CutOffCharacter", "ab\xe2\x82", "ab??"},
                      SafeCase{"Surrogate",
                               "a\xed\xa0\x80"
                               "b",
                               "a???b"},
                      SafeCase{"Empty", "", ""}),
    [](const auto& c) { return c.param.name; });

}  // namespace
}  // namespace varnelodium
