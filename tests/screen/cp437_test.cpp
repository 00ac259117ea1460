/*
 * Checks the code page 437 mapping in both directions and its ASCII fallback. The forward mapping
 * is compared with a literal string for the control bytes, with the byte's own value for ASCII and
 * with iconv for 0x80..0xFE, while the two ends 0x00 and 0xFF are pinned as blanks. The reverse
 * lookup is tested through the forward one, so a failure there can come from either side. The
 * fallback runs as one parameterised case per chosen byte, then as a sweep over the full byte
 * range.
 */
#include "screen/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

namespace varnelodium {
namespace {

// The PC's glyphs for the bytes 0x01..0x1F, as the code page charts show them.
constexpr std::u32string_view kControlGlyphs = U"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";

TEST(Cp437ToUnicode, ShowsTheGlyphsOfTheControlBytes) {
  // The loop reads index byte - 1, up to 30. A glyph missing from the string would make it read
  // past the end, so the size is asserted first.
  ASSERT_EQ(kControlGlyphs.size(), 31u);
  for (int byte = 0x01; byte <= 0x1F; ++byte) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(byte)), kControlGlyphs[byte - 1])
        << "byte " << byte;
  }
  // 0x7F lies between the ASCII sweep and the iconv sweep, so it needs its own check.
  EXPECT_EQ(Cp437ToUnicode(0x7F), U'⌂');
}

TEST(Cp437ToUnicode, ShowsTheNulAndTheNoBreakSpaceAsBlanks) {
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(Cp437ToUnicode(0xFF), U' ');
}

TEST(Cp437ToUnicode, KeepsAscii) {
  for (int byte = 0x20; byte < 0x7F; ++byte) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(byte)), static_cast<char32_t>(byte));
  }
}

// The C library's own code page 437 converter is an independent account of the upper half.
TEST(Cp437ToUnicode, AgreesWithTheCLibraryOnTheUpperHalf) {
  // Naming the byte order keeps iconv from writing a byte-order mark, so the four bytes can be
  // read back directly as a char32_t on a little-endian host.
  iconv_t converter = iconv_open("UTF-32LE", "IBM437");
  ASSERT_NE(reinterpret_cast<std::intptr_t>(converter), -1);
  // Stops before 0xFF: the library gives a no-break space there, while this mapping gives a plain
  // blank.
  for (int byte = 0x80; byte < 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    char32_t out = 0;
    // iconv advances both pointers and counts both sizes down, so all four are set afresh for each
    // byte.
    char* inPointer = &in;
    char* outPointer = reinterpret_cast<char*>(&out);
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft),
              static_cast<size_t>(-1));
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(byte)), out) << "byte " << byte;
  }
  iconv_close(converter);
  EXPECT_EQ(Cp437ToUnicode(0xB3), U'\u2502');
}

// A glyph two cells wide would push the rest of its row out of place.
TEST(Cp437ToUnicode, EveryGlyphIsOneCellWide) {
  // wcwidth follows LC_CTYPE and gives -1 for characters the locale does not know.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(Cp437ToUnicode(static_cast<std::uint8_t>(byte)))), 1)
        << "byte " << byte;
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_CTYPE, "C");
}

TEST(UnicodeToCp437, FindsEveryByteBack) {
  // 0x00 and 0xFF are left out because they show as a blank, which maps back to 0x20 and not to
  // them.
  for (int byte = 0x01; byte < 0xFF; ++byte) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(byte))), byte);
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
}

// AlternateSet tells how Character is to be read: 'x' with it set is the terminal's vertical line,
// not the letter.
struct FallbackCase {
  std::uint8_t Byte;
  char Character;
  bool AlternateSet;
};

void PrintTo(const FallbackCase& c, std::ostream* out) {
  *out << "byte" << static_cast<int>(c.Byte);
}

class Cp437FallbackTest : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(Cp437FallbackTest, GivesTheStandIn) {
  const Cp437Fallback fallback = Cp437ToFallback(GetParam().Byte);
  EXPECT_EQ(fallback.Character, GetParam().Character);
  EXPECT_EQ(fallback.AlternateSet, GetParam().AlternateSet);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Cp437FallbackTest,
                         ::testing::Values(FallbackCase{0xB3, 'x', true},   // │ vertical line
                                           FallbackCase{0xC4, 'q', true},   // ─ horizontal line
                                           FallbackCase{0xDA, 'l', true},   // ┌
                                           FallbackCase{0xC9, 'l', true},   // ╔ as a single line
                                           FallbackCase{0xC5, 'n', true},   // ┼
                                           FallbackCase{0xDB, '0', true},   // █ block
                                           FallbackCase{0xF8, 'f', true},   // ° degree
                                           FallbackCase{0x41, 'A', false},  // ASCII as it is
                                           FallbackCase{0x82, 'e', false},  // é
                                           FallbackCase{0x9A, 'U', false},  // Ü
                                           FallbackCase{0x01, '?', false},  // ☺
                                           FallbackCase{0x00, ' ', false},
                                           FallbackCase{0xFF, ' ', false}),
                         [](const ::testing::TestParamInfo<FallbackCase>& test) {
                           // The byte is written in decimal, so 0xB3 gives "Byte179". Names must
                           // be unique within the suite, so a byte may be listed only once.
                           return "Byte" + std::to_string(test.param.Byte);
                         });

TEST(Cp437ToFallback, IsAlwaysAPrintableAsciiCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    const char character = Cp437ToFallback(static_cast<std::uint8_t>(byte)).Character;
    EXPECT_TRUE(character >= 0x20 && character < 0x7F) << "byte " << byte;
  }
}

}  // namespace
}  // namespace varnelodium
