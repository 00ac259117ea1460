/*
 * Checks how a cell's attribute byte and the terminal's abilities turn into a curses colour pair
 * and flags. DepthFor picks a colour depth from the numbers of colours and pairs, and LookOf uses
 * that depth, or a plain yes or no to colours, to choose the pair and the flags. In the attribute
 * the low four bits are the foreground, the next three the background and the top bit is blink. No
 * curses screen is started, so the results depend on the arguments alone.
 */
#include "routines/terminal/terminal_colours.h"

#include <gtest/gtest.h>

#include <ostream>

#include <curses.h>

#include <set>

namespace varnelodium {
namespace {

// Pair 0 stands for light grey on black; every other combination needs a pair of its own among
// the 63 others, or two colour combinations would show alike.
TEST(ColourPairFor, GivesEachCombinationItsOwnPairWithinSixtyFour) {
  std::set<int> pairs;
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 8; ++foreground) {
      const int pair = ColourPairFor(foreground, background);
      EXPECT_GE(pair, 0);
      EXPECT_LT(pair, kColourPairsNeeded);
      pairs.insert(pair);
    }
  }
  // 64 different numbers from 64 combinations mean that no two share a pair.
  EXPECT_EQ(pairs.size(), 64u);
  EXPECT_EQ(ColourPairFor(7, 0), 0);
  EXPECT_EQ(ColourPairFor(15, 0), 0);  // bright white is light grey in bold
}

struct LookCase {
  std::uint8_t Attribute;
  bool Colours;
  attr_t Flags;
};

void PrintTo(const LookCase& c, std::ostream* out) {
  *out << "attribute" << static_cast<int>(c.Attribute) << (c.Colours ? "_colours" : "_mono");
}

class LookOfTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(LookOfTest, GivesTheFlags) {
  EXPECT_EQ(LookOf(GetParam().Attribute, GetParam().Colours).Flags, GetParam().Flags);
}

// Without colours any background other than black becomes reverse video: 1E is bright yellow on
// blue, so it gives reverse and bold together.
INSTANTIATE_TEST_SUITE_P(
    Attributes, LookOfTest,
    ::testing::Values(LookCase{0x07, true, A_NORMAL}, LookCase{0x0F, true, A_BOLD},
                      LookCase{0x70, true, A_NORMAL}, LookCase{0x87, true, A_BLINK},
                      LookCase{0x07, false, A_NORMAL}, LookCase{0x0F, false, A_BOLD},
                      LookCase{0x70, false, A_REVERSE}, LookCase{0x1E, false, A_REVERSE | A_BOLD}),
    [](const ::testing::TestParamInfo<LookCase>& test) {
      // The mode is part of the name because 07, 0F and 70 each occur twice, and test names must
      // differ.
      return "Attribute" + std::to_string(test.param.Attribute) +
             (test.param.Colours ? "InColour" : "WithoutColours");
    });

struct DepthCase {
  const char* Name;
  int Colours;
  int Pairs;
  ColourDepth Depth;
};

void PrintTo(const DepthCase& c, std::ostream* out) {
  *out << c.Name;
}

class DepthForTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthForTest, NeedsSixteenColoursAndTheirPairsForTheBrightOnes) {
  EXPECT_EQ(DepthFor(GetParam().Colours, GetParam().Pairs), GetParam().Depth);
}

// Eight foregrounds on eight backgrounds need 64 pairs, and sixteen foregrounds need 128. One pair
// short drops to the next lower depth: 127 gives Eight, 63 gives None.
INSTANTIATE_TEST_SUITE_P(
    Terminals, DepthForTest,
    ::testing::Values(DepthCase{"None", 0, 0, ColourDepth::None},
                      DepthCase{"EightWithTooFewPairs", 8, 63, ColourDepth::None},
                      DepthCase{"LinuxConsole", 8, 64, ColourDepth::Eight},
                      DepthCase{"SixteenWithTooFewPairs", 16, 127, ColourDepth::Eight},
                      DepthCase{"Sixteen", 16, 256, ColourDepth::Sixteen},
                      DepthCase{"Xterm256", 256, 65536, ColourDepth::Sixteen}),
    [](const ::testing::TestParamInfo<DepthCase>& test) { return std::string(test.param.Name); });

// Bright colours are pairs of their own with 16 colours; bold only where there are fewer.
TEST(LookOf, ShowsBrightColoursAsColourNumbersWithSixteenColours) {
  std::set<int> pairs;
  // Stopping before 80 hex leaves out the blink bit, so the loop covers 16 foregrounds on 8
  // backgrounds, 128 combinations in all.
  for (int attribute = 0; attribute < 0x80; ++attribute) {
    const CellLook look = LookOf(static_cast<std::uint8_t>(attribute), ColourDepth::Sixteen);
    EXPECT_EQ(look.Flags & A_BOLD, 0u) << attribute;
    EXPECT_LT(look.Pair, kBrightPairsNeeded) << attribute;
    pairs.insert(look.Pair);
  }
  EXPECT_EQ(pairs.size(), 128u) << "each combination its own pair";
  EXPECT_EQ(LookOf(0x0F, ColourDepth::Sixteen).Pair, BrightPairFor(15, 0));
  EXPECT_NE(LookOf(0x0F, ColourDepth::Sixteen).Pair, LookOf(0x07, ColourDepth::Sixteen).Pair);
  EXPECT_EQ(LookOf(0x0F, ColourDepth::Eight).Flags, static_cast<unsigned long>(A_BOLD));
  EXPECT_EQ(LookOf(0x0F, ColourDepth::Eight).Pair, 0);
  // Brightness has gone into the pair, so blink is the only flag left.
  EXPECT_EQ(LookOf(0x8F, ColourDepth::Sixteen).Flags, static_cast<unsigned long>(A_BLINK));
}

TEST(ColoursRefused, TakesAnyNonEmptyValue) {
  EXPECT_FALSE(ColoursRefused(nullptr));
  EXPECT_FALSE(ColoursRefused(""));
  EXPECT_TRUE(ColoursRefused("1"));
  // The value's meaning is not looked at, so even "0" refuses colours.
  EXPECT_TRUE(ColoursRefused("0"));
  EXPECT_TRUE(ColoursRefused("yes"));
}

TEST(LookOf, UsesNoPairWithoutColours) {
  EXPECT_EQ(LookOf(0x70, false).Pair, 0);
  EXPECT_EQ(LookOf(0x70, true).Pair, ColourPairFor(0, 7));
}

}  // namespace
}  // namespace varnelodium
