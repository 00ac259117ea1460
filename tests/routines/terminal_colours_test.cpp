#include "routines/terminal_colours.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(
    Attributes, LookOfTest,
    ::testing::Values(LookCase{0x07, true, A_NORMAL}, LookCase{0x0F, true, A_BOLD},
                      LookCase{0x70, true, A_NORMAL}, LookCase{0x87, true, A_BLINK},
                      LookCase{0x07, false, A_NORMAL}, LookCase{0x0F, false, A_BOLD},
                      LookCase{0x70, false, A_REVERSE}, LookCase{0x1E, false, A_REVERSE | A_BOLD}),
    [](const ::testing::TestParamInfo<LookCase>& test) {
      return "Attribute" + std::to_string(test.param.Attribute) +
             (test.param.Colours ? "InColour" : "WithoutColours");
    });

TEST(LookOf, UsesNoPairWithoutColours) {
  EXPECT_EQ(LookOf(0x70, false).Pair, 0);
  EXPECT_EQ(LookOf(0x70, true).Pair, ColourPairFor(0, 7));
}

}  // namespace
}  // namespace varnelodium
