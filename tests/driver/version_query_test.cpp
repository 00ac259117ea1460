/*
 * Checks the version text that the driver makes from the interface's answers to two requests, 0xAC
 * for the version and 0xAD for the revision, sent after a reset. The scripted device pairs each
 * command byte with the bytes it sends back, and the fake clock shows how long a query waits when
 * answers fail to come. The last test needs no device: it runs the text functions over every byte
 * value to find the longest title.
 */
#include "driver/version_query.h"

#include <gtest/gtest.h>

#include "control/program_state.h"
#include "control/startup.h"
#include "support/fake_clock.h"
#include "support/scripted_device.h"
#include "support/scripted_fixture.h"

namespace varnelodium {
namespace {

using testing::FakeClock;
using testing::ScriptedDevice;
using Bytes = std::vector<std::uint8_t>;

// What the interface answers to the two requests (the reset is always acknowledged), and the text.
struct VersionCase {
  const char* name;
  // The whole reply, acknowledge included. Bytes before the first 0xFE are dropped, and further
  // 0xFE after it are skipped until the data byte comes.
  Bytes versionReply;
  Bytes revisionReply;
  std::string expected;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
  *out << c.name;
}

using VersionQuery = testing::ScriptedInterfaceTest;

class VersionAnswers : public VersionQuery, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionAnswers, TurnsTheAnswersIntoTheText) {
  const VersionCase& c = GetParam();
  device.Replies = {{0xFF, {AckByte}}, {0xAC, c.versionReply}, {0xAD, c.revisionReply}};
  // A starting value that no case expects, so a query that leaves the text alone fails.
  std::string text = "unchanged";
  QueryVersion(state.Driver, text);
  EXPECT_EQ(text, c.expected);
  // Each command goes out exactly once and in this order, even when the request before it got no
  // answer.
  EXPECT_EQ(device.Written, (Bytes{0xFF, 0xAC, 0xAD}));
  EXPECT_EQ(state.Driver.UartModeFlag, 0);
}

// The version's two hex digits are shown with a dot between them: 0x15 gives 1.5 and 0x1A gives
// 1.A. When the high digit is 0 the low one stands in both places, so 0x05 gives 5.5. Revision 0
// is shown as 0, 1 to 26 as A to Z, and from 27 on nothing follows "rev ".
INSTANTIATE_TEST_SUITE_P(
    Driver, VersionAnswers,
    ::testing::Values(
        VersionCase{"Version15Revision0", {0xFE, 0x15}, {0xFE, 0}, "MPU Version 1.5 rev 0"},
        VersionCase{"EmulatedAnswers", {0xFE, 0x15}, {0xFE, 1}, "MPU Version 1.5 rev A"},
        VersionCase{"SingleDigitStandsTwice", {0xFE, 0x05}, {0xFE, 26}, "MPU Version 5.5 rev Z"},
        VersionCase{"ZeroVersion", {0xFE, 0x00}, {0xFE, 2}, "MPU Version 0.0 rev B"},
        VersionCase{"LetterDigit", {0xFE, 0x1A}, {0xFE, 27}, "MPU Version 1.A rev "},
        VersionCase{"HighestBytes", {0xFE, 0xFF}, {0xFE, 0xFF}, "MPU Version F.F rev "},
        VersionCase{"ExtraAcknowledgesSkipped",
                    {0xFE, 0xFE, 0xFE, 0x15},
                    {0xFE, 0xFE, 0x01},
                    "MPU Version 1.5 rev A"},
        VersionCase{"OthersBeforeTheAcknowledgeDropped",
                    {0x90, 0x3C, 0xFE, 0x15},
                    {0xF8, 0xFE, 0x01},
                    "MPU Version 1.5 rev A"},
        VersionCase{"NoAnswerAtAll", {}, {}, "MPU Version ? rev ? (no answer)"},
        VersionCase{"AcknowledgedWithoutData", {0xFE}, {0xFE}, "MPU Version ? rev ? (no answer)"},
        VersionCase{"RevisionMissing", {0xFE, 0x15}, {}, "MPU Version 1.5 rev ? (no answer)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(VersionQuery, SilentInterfaceCostsOnlyTheBounds) {
  std::string text;
  const MonoTime start = clock.Now();
  QueryVersion(state.Driver, text);
  EXPECT_EQ(text, "MPU Version ? rev ? (no answer)");
  const WaitBounds& b = state.Driver.Bounds;
  // The reset and the two requests each wait for an acknowledge; both answers are waited for.
  const Duration expected = 3 * b.AckByte + 2 * b.RequestedData;
  // The lower limit proves that every wait ran its full length; the upper one allows 10 ms on top
  // for the steps in which the clock moves on.
  EXPECT_GE(clock.Now() - start, expected);
  EXPECT_LE(clock.Now() - start, expected + std::chrono::milliseconds(10));
}

TEST_F(VersionQuery, AnInterfaceSendingOnlyAcknowledgesDoesNotHoldTheQuery) {
  // Far more 0xFE than the skipping takes; the revision request then finds its answer behind
  // the rest of them.
  device.Replies = {{0xFF, {AckByte}}, {0xAC, Bytes(70000, AckByte)}, {0xAD, {AckByte, 0x01}}};
  std::string text;
  QueryVersion(state.Driver, text);
  // One missing answer is enough for "(no answer)", though the revision was found.
  EXPECT_EQ(text, "MPU Version ? rev A (no answer)");
  // Nothing of the flood may be left over for whoever reads the port next.
  EXPECT_TRUE(device.ToHost.empty());
  // The skipping gave up by count, not by waiting for a byte that never came.
  EXPECT_EQ(clock.Waits(), 0);
}

TEST(VersionText, EveryTitleFitsTheTitleBar) {
  const std::optional<std::uint8_t> none;
  std::size_t longest = VersionTextOfAnswers(none, none).size();
  for (int version = 0; version < 256; ++version) {
    const auto v = static_cast<std::uint8_t>(version);
    // The same byte serves first as a version without a revision, then as a revision without a
    // version.
    longest = std::max(longest, VersionTextOfAnswers(v, none).size());
    longest = std::max(longest, VersionTextOfAnswers(none, v).size());
    for (int revision = 0; revision < 256; ++revision) {
      longest = std::max(longest, VersionTextOf(version, revision).size());
    }
  }
  // The title and the longest version text together must fit in 79 columns.
  EXPECT_LE(kProgramTitle.size() + longest, 79u);
  // "MPU Version 1.5 rev 0" has 21 characters.
  EXPECT_EQ(VersionTextOf(0x15, 0).size(), 21u);
}

}  // namespace
}  // namespace varnelodium
