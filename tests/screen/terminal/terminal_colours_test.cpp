/*
 * Checks how PC text attributes turn into terminal colours at each colour depth. Tables of cases
 * run through LookOf and DepthFor, and a sweep over 128 attributes shows that sixteen colours keep
 * them all apart. The last test covers the setting that refuses colours.
 */
#include "screen/terminal/terminal_colours.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <utility>

namespace varnelodium {
namespace {

struct ColourLookCase {
  const char* Name;
  std::uint8_t Attribute;
  ColourDepth Depth;
  // The values stand for foreground, background, bold, blink and reverse; -1 leaves a colour at
  // the terminal's default.
  CellLook Look;
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const ColourLookCase& c, std::ostream* out) {
  *out << c.Name;
}

class LookOfTest : public ::testing::TestWithParam<ColourLookCase> {};

// PC and ANSI order swap red and blue: 0x14 has PC foreground 4 and background 1, which must come
// out as 1 on 4. Bright white, 0x0F, is colour 15 with sixteen colours but bold 7 with eight.
TEST_P(LookOfTest, GivesTheColoursAndAttributes) {
  EXPECT_EQ(LookOf(GetParam().Attribute, GetParam().Depth), GetParam().Look);
}

// Colour numbers in the terminal's (ANSI) order: 0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white; 8..15 their bright forms.
INSTANTIATE_TEST_SUITE_P(
    Attributes, LookOfTest,
    ::testing::Values(
        ColourLookCase{
            "LightGreyOnBlack16", 0x07, ColourDepth::Sixteen, {7, 0, false, false, false}},
        ColourLookCase{"BrightWhite16", 0x0F, ColourDepth::Sixteen, {15, 0, false, false, false}},
        ColourLookCase{"BrightWhite8", 0x0F, ColourDepth::Eight, {7, 0, true, false, false}},
        ColourLookCase{"BlackOnLightGrey8", 0x70, ColourDepth::Eight, {0, 7, false, false, false}},
        ColourLookCase{"RedOnBlue8", 0x14, ColourDepth::Eight, {1, 4, false, false, false}},
        ColourLookCase{"YellowOnCyan16", 0x3E, ColourDepth::Sixteen, {11, 6, false, false, false}},
        ColourLookCase{"BrownOnBlue16", 0x16, ColourDepth::Sixteen, {3, 4, false, false, false}},
        ColourLookCase{"Blinking16", 0x8F, ColourDepth::Sixteen, {15, 0, false, true, false}},
        ColourLookCase{
            "LightGreyOnBlackMono", 0x07, ColourDepth::None, {-1, -1, false, false, false}},
        ColourLookCase{"BrightMono", 0x0F, ColourDepth::None, {-1, -1, true, false, false}},
        ColourLookCase{"MenuBarMono", 0x70, ColourDepth::None, {-1, -1, false, false, true}},
        ColourLookCase{"YellowOnBlueMono", 0x1E, ColourDepth::None, {-1, -1, true, false, true}}),
    [](const ::testing::TestParamInfo<ColourLookCase>& test) {
      // GoogleTest builds the test's name from this, so names must be unique and hold only
      // letters, digits or underscores.
      return std::string(test.param.Name);
    });

// Every attribute byte below the blink bit looks different from every other where the terminal
// has sixteen colours, so no two PC colour combinations show alike.
TEST(LookOf, GivesEachCombinationItsOwnLookWithSixteenColours) {
  std::set<std::pair<int, int>> looks;
  for (int attribute = 0; attribute < 0x80; ++attribute) {
    const CellLook look = LookOf(static_cast<std::uint8_t>(attribute), ColourDepth::Sixteen);
    // Brightness must lie in the colour number here, because the set below compares only the
    // colour pairs.
    EXPECT_FALSE(look.Bold) << attribute;
    looks.insert({look.Foreground, look.Background});
  }
  // 16 foregrounds times 8 backgrounds; two attributes sharing a pair would make the set smaller.
  EXPECT_EQ(looks.size(), 128u);
}

struct DepthCase {
  const char* Name;
  int Colours;
  ColourDepth Depth;
};

void PrintTo(const DepthCase& c, std::ostream* out) {
  *out << c.Name;
}

class DepthForTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthForTest, NeedsSixteenColoursForTheBrightOnes) {
  EXPECT_EQ(DepthFor(GetParam().Colours), GetParam().Depth);
}

// The cases sit around the limits: 15 colours still count as eight, 16 is the first to give
// sixteen, and -1 or 4 give none.
INSTANTIATE_TEST_SUITE_P(Terminals, DepthForTest,
                         ::testing::Values(DepthCase{"None", -1, ColourDepth::None},
                                           DepthCase{"TooFew", 4, ColourDepth::None},
                                           DepthCase{"LinuxConsole", 8, ColourDepth::Eight},
                                           DepthCase{"Fifteen", 15, ColourDepth::Eight},
                                           DepthCase{"Sixteen", 16, ColourDepth::Sixteen},
                                           DepthCase{"Xterm256", 256, ColourDepth::Sixteen}),
                         [](const ::testing::TestParamInfo<DepthCase>& test) {
                           return std::string(test.param.Name);
                         });

// Only emptiness counts, not meaning: "0" refuses colours just as "1" does, while null and "" do
// not.
TEST(ColoursRefused, TakesAnyNonEmptyValue) {
  EXPECT_FALSE(ColoursRefused(nullptr));
  EXPECT_FALSE(ColoursRefused(""));
  EXPECT_TRUE(ColoursRefused("1"));
  EXPECT_TRUE(ColoursRefused("0"));
  EXPECT_TRUE(ColoursRefused("yes"));
}

}  // namespace
}  // namespace varnelodium
