#include "control/event_loop.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace varnelodium {
namespace {

using std::chrono::milliseconds;

constexpr MonoTime kFrame{milliseconds(1000)};  // the last frame
constexpr MonoTime kNextFrame = kFrame + kFrameInterval;

enum class Until : std::uint8_t { NextFrame, Deadline };

struct PlanCase {
  const char* Name;
  bool Screen;
  MonoTime Now;
  bool Behind;
  bool AtOnce;
  MonoTime Deadline;
  bool WatchInput;
  Until Ends;
};

void PrintTo(const PlanCase& c, std::ostream* out) {
  *out << c.Name;
}

class PlanWaitTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanWaitTest, WatchesTheInputAndEndsAsThePacingWants) {
  const PlanCase& c = GetParam();
  WaitSituation situation{c.Now, kFrame, c.Deadline};
  situation.Screen = c.Screen;
  situation.ScreenBehind = c.Behind;
  situation.InputAtOnce = c.AtOnce;
  const WaitPlan plan = PlanWait(situation);
  EXPECT_EQ(plan.WatchInput, c.WatchInput);
  EXPECT_EQ(plan.Until, c.Ends == Until::NextFrame ? kNextFrame : c.Deadline);
}

constexpr MonoTime kSoon = kFrame + milliseconds(5);   // within the frame's time
constexpr MonoTime kLate = kFrame + milliseconds(30);  // past the next frame
constexpr MonoTime kFar = kFrame + milliseconds(500);

// Every combination that counts: with and without a screen, within a frame's time after a frame
// or past it, something to show or not, the input taken at once (a record, thru) or at frame
// pace, and the caller's deadline before or after the next frame.
INSTANTIATE_TEST_SUITE_P(
    Situations, PlanWaitTest,
    ::testing::Values(
        // Without a screen (--dump) there is no pace: the input, until the caller's deadline.
        PlanCase{"NoScreen", false, kSoon, false, false, kFar, true, Until::Deadline},
        PlanCase{"NoScreenAtOnce", false, kSoon, false, true, kFar, true, Until::Deadline},
        // Within a frame's time after a frame: the input waits for the next frame.
        PlanCase{"PacedIdle", true, kSoon, false, false, kFar, false, Until::NextFrame},
        PlanCase{"PacedBehind", true, kSoon, true, false, kFar, false, Until::NextFrame},
        PlanCase{"PacedDeadlineFirst", true, kSoon, false, false, kSoon, false, Until::NextFrame},
        // Taken at once: the input is watched; a frame that waits is made on time.
        PlanCase{"AtOnceIdle", true, kSoon, false, true, kFar, true, Until::Deadline},
        PlanCase{"AtOnceBehind", true, kSoon, true, true, kFar, true, Until::NextFrame},
        PlanCase{"AtOnceBehindDeadlineFirst", true, kSoon, true, true, kFrame + milliseconds(9),
                 true, Until::Deadline},
        // Past the frame's time: the input, until the caller's deadline.
        PlanCase{"PastTheFrame", true, kLate, false, false, kFar, true, Until::Deadline},
        PlanCase{"PastTheFrameBehind", true, kLate, true, false, kFar, true, Until::Deadline},
        PlanCase{"PastTheFrameAtOnce", true, kLate, true, true, kFar, true, Until::Deadline}),
    [](const ::testing::TestParamInfo<PlanCase>& test) { return std::string(test.param.Name); });

}  // namespace
}  // namespace varnelodium
