/*
 * Tests the mouse service through its four-value call and through the functions built around it,
 * first with no service installed and then with one. Each test has its own ProgramState, whose
 * Screen.Mouse holds what the calls share: visibility, range, pointer position, button and counted
 * releases. Reports come in as text rows and columns from 1, while the service answers in units of
 * eight per cell from 0, so row 24 becomes 184. A release query also clears the count, so the
 * order of queries within a test matters.
 */
#include "screen/mouse_service.h"

#include <gtest/gtest.h>

#include "control/program_state.h"

namespace varnelodium {
namespace {

// The four values of one service call, before or after it. The defaulted comparison lets a test
// check in one step that a call changed none of them.
struct Registers {
  Int16 m1, m2, m3, m4;
  friend bool operator==(const Registers&, const Registers&) = default;
};

// The values are taken by copy. MouseCall writes its results into that copy, so the caller's own
// set stays as it was for comparison.
Registers Call(ProgramState& state, Registers in) {
  MouseCall(state.Screen.Mouse, in.m1, in.m2, in.m3, in.m4);
  return in;
}

// Asking is not passive: a second query with no release in between gives a count of 0.
Registers ReleaseQuery(ProgramState& state) {
  return Call(state, {MouseFnReleaseInfo, 0, 0, 0});
}

// Without a service
// ---------------------------------------------------------------------------------

TEST(NoMouseService, InitReportsAbsentWithoutCallingTheService) {
  ProgramState state;
  // Starts at neither answer, so the 0 below must have been written by MouseInit.
  Int16 present = 5;
  MouseInit(state.Screen.Mouse, present);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(state.Screen.Mouse.ServiceCalls, 0u);
  EXPECT_FALSE(state.Screen.Mouse.Visible);
}

TEST(NoMouseService, EveryOtherFunctionLeavesTheFourValuesAlone) {
  ProgramState state;
  state.Screen.Mouse.LeftReleases = 3;  // would be reported if the call reached the service
  for (Int16 function :
       {MouseFnShow, MouseFnHide, MouseFnReleaseInfo, MouseFnVerticalRange, MouseFnTextPointer}) {
    // Three different values, so that a swap would show as well as an overwrite.
    const Registers in{function, 11, 22, 33};
    EXPECT_EQ(Call(state, in), in) << "function " << function;
  }
  // A reset answers in the first value, where 0 means that no mouse is there. The other three come
  // back as they went in.
  EXPECT_EQ(Call(state, {MouseFnReset, 11, 22, 33}), (Registers{0, 11, 22, 33}));
  EXPECT_FALSE(state.Screen.Mouse.Visible);
  EXPECT_EQ(state.Screen.Mouse.LeftReleases, 3);
}

TEST(NoMouseService, ShowAndHideDoNothing) {
  ProgramState state;
  MouseShow(state.Screen.Mouse);
  EXPECT_FALSE(state.Screen.Mouse.Visible);
  // Set by hand, because MouseShow cannot do it without a service; otherwise MouseHide would have
  // nothing to change and the check would prove nothing.
  state.Screen.Mouse.Visible = true;
  MouseHide(state.Screen.Mouse);
  EXPECT_TRUE(state.Screen.Mouse.Visible);
}

// With a service
// ------------------------------------------------------------------------------------

class MouseServiceTest : public ::testing::Test {
 protected:
  MouseServiceTest() { state.Screen.Mouse.Installed = true; }
  // Brings the mouse to the state most tests start from: normal range, pointer shown. A failing
  // ASSERT here returns only from Init, and the test body goes on.
  void Init() {
    Int16 present = 0;
    MouseInit(state.Screen.Mouse, present);
    ASSERT_EQ(present, True);
    MouseShow(state.Screen.Mouse);
  }
  ProgramState state;
};

TEST_F(MouseServiceTest, InitSetsThePointerLookAndTheNormalRangeAndLeavesItHidden) {
  // The masks are cleared first, so the values found below must come from MouseInit.
  state.Screen.Mouse.ScreenMask = 0;
  state.Screen.Mouse.CursorMask = 0;
  Int16 present = 0;
  MouseInit(state.Screen.Mouse, present);
  EXPECT_EQ(present, True);
  EXPECT_FALSE(state.Screen.Mouse.Visible);
  EXPECT_EQ(state.Screen.Mouse.ScreenMask, 0x77FF);
  EXPECT_EQ(state.Screen.Mouse.CursorMask, 0x7700);
  // The normal range is rows 2 to 24: (2 - 1) * 8 = 8 and (24 - 1) * 8 = 184.
  EXPECT_EQ(state.Screen.Mouse.RangeLow, 8);
  EXPECT_EQ(state.Screen.Mouse.RangeHigh, 184);
  MouseShow(state.Screen.Mouse);
  EXPECT_TRUE(state.Screen.Mouse.Visible);
  MouseHide(state.Screen.Mouse);
  EXPECT_FALSE(state.Screen.Mouse.Visible);
}

TEST_F(MouseServiceTest, ResetHidesWidensTheRangeAndForgetsReleases) {
  Init();
  // Leaves one counted release waiting, which the reset has to drop.
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftClick, 24, 1);
  const Registers out = Call(state, {MouseFnReset, 0, 0, 0});
  EXPECT_EQ(out.m1, True);
  EXPECT_FALSE(state.Screen.Mouse.Visible);
  EXPECT_EQ(state.Screen.Mouse.RangeLow, 0);
  // The full height of 25 rows of eight units: 25 * 8 - 1 = 199.
  EXPECT_EQ(state.Screen.Mouse.RangeHigh, 199);
  EXPECT_EQ(ReleaseQuery(state).m2, 0);
}

TEST_F(MouseServiceTest, TwoReleasesBetweenQueriesAreReportedOnceAtTheSecondsPosition) {
  Init();
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftPress, 24, 3);
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftRelease, 24, 3);
  // A click stands for a press and a release together, so this is the second release.
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftClick, 24, 80);
  MouseReport(state.Screen.Mouse, MouseEventKind::Move, 10,
              40);  // moving on does not change the release
  const Registers first = ReleaseQuery(state);
  EXPECT_EQ(first.m2, 2);
  // Column 80 gives (80 - 1) * 8 = 632 and row 24 gives (24 - 1) * 8 = 184, the place of the click
  // and not of the first release or the later move.
  EXPECT_EQ(first.m3, 632);
  EXPECT_EQ(first.m4, 184);
  EXPECT_EQ(ReleaseQuery(state).m2, 0);
}

TEST_F(MouseServiceTest, ReleaseWithoutAPressStillCounts) {
  Init();
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftRelease, 23, 1);
  const Registers out = ReleaseQuery(state);
  EXPECT_EQ(out.m2, 1);
  EXPECT_EQ(out.m3, 0);
  EXPECT_EQ(out.m4, 176);
}

TEST_F(MouseServiceTest, ButtonStateIsTheFirstResult) {
  Init();
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftPress, 5, 5);
  EXPECT_EQ(ReleaseQuery(state).m1, 1);
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftRelease, 5, 5);
  EXPECT_EQ(ReleaseQuery(state).m1, 0);
}

// One range with one reported row. low and high go into the call as they stand, even when upside
// down, and y is in the service's units.
struct RangeCase {
  const char* name;
  Int16 low, high;
  int reportedRow;
  Int16 y;      // where the pointer is drawn
  bool counts;  // the release is a release of the service (made inside the range)
};

void PrintTo(const RangeCase& c, std::ostream* out) {
  *out << c.name;
}

// WithParamInterface adds only GetParam. TestWithParam would bring in a second ::testing::Test
// base beside the one from MouseServiceTest.
class PointerRanges : public MouseServiceTest, public ::testing::WithParamInterface<RangeCase> {};

// The pointer is drawn confined to its range; a release the terminal reports on a row outside
// it is not counted, since the terminal's position is where the user really clicked.
TEST_P(PointerRanges, ConfineThePointerAndCountOnlyReleasesInsideTheRange) {
  const RangeCase& c = GetParam();
  Init();
  Call(state, {MouseFnVerticalRange, 0, c.low, c.high});
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftClick, c.reportedRow, 1);
  EXPECT_EQ(state.Screen.Mouse.Y, c.y);
  // The button must come up even when the release is not counted, or it would seem held down from
  // then on.
  EXPECT_FALSE(state.Screen.Mouse.LeftDown);
  // This query also empties the count, so the single release expected at the end is the later one
  // alone.
  const Registers out = ReleaseQuery(state);
  EXPECT_EQ(out.m2, c.counts ? 1 : 0);
  if (c.counts) {
    EXPECT_EQ(out.m4, c.y);
  }
  // A press outside and its release on row 24, inside every range, counts: the release is
  // where it lands.
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftPress, c.reportedRow, 1);
  MouseReport(state.Screen.Mouse, MouseEventKind::LeftRelease, 24, 1);
  EXPECT_EQ(ReleaseQuery(state).m2, 1);
}

// Row 25 is (25 - 1) * 8 = 192, beyond 184, so the pointer stops at 184 and nothing is counted.
// With the range 184..184, row 23 is 176 and also falls outside. The pair 184, 8 acts as 8..184.
INSTANTIATE_TEST_SUITE_P(
    Rows, PointerRanges,
    ::testing::Values(RangeCase{"NormalKeepsOffRow1", 8, 184, 1, 8, false},
                      RangeCase{"NormalKeepsOffRow25", 8, 184, 25, 184, false},
                      RangeCase{"NormalReachesRow2", 8, 184, 2, 8, true},
                      RangeCase{"NormalReachesRow23", 8, 184, 23, 176, true},
                      RangeCase{"NormalReachesRow24", 8, 184, 24, 184, true},
                      RangeCase{"MenuRowFromRow25", 184, 184, 25, 184, false},
                      RangeCase{"MenuRowFromRow2", 184, 184, 2, 184, false},
                      RangeCase{"MenuRowFromRow23", 184, 184, 23, 184, false},
                      RangeCase{"MenuRowOnRow24", 184, 184, 24, 184, true},
                      RangeCase{"UpsideDownRangeIsTurned", 184, 8, 1, 8, false},
                      RangeCase{"UpsideDownRangeReachesRow2", 184, 8, 2, 8, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MouseServiceTest, SettingARangeMovesThePointerIntoItAtOnce) {
  Init();
  MouseReport(state.Screen.Mouse, MouseEventKind::Move, 10, 20);
  // No report comes between this call and the checks: the range alone moves Y from 72 to 184,
  // while X stays at (20 - 1) * 8 = 152.
  Call(state, {MouseFnVerticalRange, 0, PointerRangeMenuRow.Low, PointerRangeMenuRow.High});
  EXPECT_EQ(state.Screen.Mouse.Y, 184);
  EXPECT_EQ(state.Screen.Mouse.X, 152);
  Call(state, {MouseFnVerticalRange, 0, PointerRangeNormal.Low, PointerRangeNormal.High});
  MouseReport(state.Screen.Mouse, MouseEventKind::Move, 2, 20);
  EXPECT_EQ(state.Screen.Mouse.Y, 8);
}

// The pointer's look
// --------------------------------------------------------------------------------

struct LookCase {
  std::uint8_t attr;
  std::uint8_t look;
};

void PrintTo(const LookCase& c, std::ostream* out) {
  *out << "attr" << static_cast<int>(c.attr) << "_look" << static_cast<int>(c.look);
}

class PointerLookOver : public MouseServiceTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(PointerLookOver, InvertsTheColoursAndKeepsTheCharacter) {
  const LookCase& c = GetParam();
  Init();
  // Cells counts from 0, so [23][9] is row 24, column 10, where the pointer goes next. Row 24 is
  // inside the normal range, so the pointer is not pulled elsewhere.
  state.Screen.Console.Cells[23][9] = Cell{'Q', c.attr};
  MouseReport(state.Screen.Mouse, MouseEventKind::Move, 24, 10);
  const PointerCell pointer = PointerAt(state.Screen.Mouse, state.Screen.Console);
  EXPECT_TRUE(pointer.Shown);
  EXPECT_EQ(pointer.Row, 24);
  EXPECT_EQ(pointer.Column, 10);
  EXPECT_EQ(pointer.Look, (Cell{'Q', c.look}));
}

// The looks agree with the masks set by MouseInit: the attribute is ANDed with 0x77, then XORed
// with 0x77. 0x07 stays 0x07 and turns into 0x70; 0x8F loses its blink and bright bits, becomes
// 0x07 and then 0x70 too. The character byte meets 0xFF and 0x00 and is kept.
INSTANTIATE_TEST_SUITE_P(Attributes, PointerLookOver,
                         ::testing::Values(LookCase{0x07, 0x70}, LookCase{0x70, 0x07},
                                           LookCase{0x0F, 0x70}, LookCase{0x8F, 0x70}),
                         [](const auto& p) { return "Attr" + std::to_string(p.param.attr); });

TEST_F(MouseServiceTest, PointerIsShownOnlyWhenVisibleAndItsPositionIsKnown) {
  Int16 present = 0;
  MouseInit(state.Screen.Mouse, present);
  EXPECT_FALSE(
      PointerAt(state.Screen.Mouse, state.Screen.Console).Shown);  // hidden, position unknown
  MouseShow(state.Screen.Mouse);
  EXPECT_FALSE(PointerAt(state.Screen.Mouse, state.Screen.Console).Shown);  // position unknown
  // The first report makes the position known, the second of the two conditions for showing the
  // pointer.
  MouseReport(state.Screen.Mouse, MouseEventKind::Move, 12, 12);
  EXPECT_TRUE(PointerAt(state.Screen.Mouse, state.Screen.Console).Shown);
  MouseHide(state.Screen.Mouse);
  EXPECT_FALSE(PointerAt(state.Screen.Mouse, state.Screen.Console).Shown);
}

}  // namespace
}  // namespace varnelodium
