#include "driver/ports/port_access.h"

#include "control/privileges.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/program_state.h"
#include "driver/emulation/emulated_mpu401.h"
#include "support/fake_clock.h"
#include "support/scripted_device.h"
#include "support/scripted_fixture.h"
#include "support/wiring.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace varnelodium {
namespace {

using testing::FakeClock;
using testing::ScriptedDevice;

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The message of a failed open, by what was found out.
struct ExplainCase {
  const char* name;
  PortAccessFacts facts;
  std::vector<std::string_view> says;
};

void PrintTo(const ExplainCase& c, std::ostream* out) {
  *out << c.name;
}

class NoPortAccessMessage : public ::testing::TestWithParam<ExplainCase> {};

TEST_P(NoPortAccessMessage, NamesTheCauseAndTheWayOut) {
  const ExplainCase& c = GetParam();
  const std::string text = ExplainNoPortAccess(c.facts);
  for (std::string_view part : c.says) EXPECT_TRUE(Contains(text, part)) << part << "\n" << text;
  // Every message names the ports and the emulation as the alternative.
  EXPECT_TRUE(Contains(text, "0x330/0x331")) << text;
  EXPECT_TRUE(Contains(text, "--interface emulated")) << text;
  EXPECT_TRUE(Contains(text, "--midi-in")) << text;
}

INSTANTIATE_TEST_SUITE_P(
    PortAccess, NoPortAccessMessage,
    ::testing::Values(
        ExplainCase{"NotX86", {false, 0, 0, Lockdown::Unknown, std::nullopt}, {"not an x86 PC"}},
        ExplainCase{"LockedDown",
                    {true, EPERM, EPERM, Lockdown::Integrity, true},
                    {"locked down", "lockdown mode integrity", "Secure Boot"}},
        ExplainCase{"LockedDownWithoutCapability",
                    {true, EPERM, EACCES, Lockdown::Confidentiality, false},
                    {"locked down", "confidentiality", "then run it as root"}},
        ExplainCase{"NotPermitted",
                    {true, EPERM, EACCES, Lockdown::None, false},
                    {"not permitted", "CAP_SYS_RAWIO", "sudo", "Permission denied"}},
        ExplainCase{
            "NoPortAccessInThisKernel",
            {true, ENOSYS, ENOENT, Lockdown::Unknown, true},
            {"offers no port access", "Function not implemented", "No such file", "Secure Boot"}},
        ExplainCase{"RefusedToAPrivilegedProcess",
                    {true, EPERM, EPERM, Lockdown::Unknown, true},
                    {"most likely locked down", "Operation not permitted"}}),
    [](const auto& p) { return std::string(p.param.name); });

// The cause in a few words for the start-up line. Running as root is advised only where it
// would get the ports and the system lists an MPU-401 for them to reach; never where root cannot
// help (no x86, a locked-down kernel, a sandbox).
struct BriefCase {
  const char* name;
  PortAccessFacts facts;
  const char* says;
};

void PrintTo(const BriefCase& c, std::ostream* out) {
  *out << c.name;
}

class NoPortAccessBrief : public ::testing::TestWithParam<BriefCase> {};

TEST_P(NoPortAccessBrief, AdvisesRootOnlyWhereItReachesAnInterface) {
  EXPECT_EQ(BriefNoPortAccess(GetParam().facts), GetParam().says);
}

constexpr const char* kSudoHelps =
    "the I/O ports need root, and this machine lists an MPU-401: sudo varnelodium would use it";

INSTANTIATE_TEST_SUITE_P(
    PortAccess, NoPortAccessBrief,
    ::testing::Values(BriefCase{"NotPermitted",
                                {true, EPERM, EACCES, Lockdown::None, false, false},
                                "the I/O ports need root"},
                      BriefCase{"NotPermittedWithAnMpu401Listed",
                                {true, EPERM, EACCES, Lockdown::None, false, true},
                                kSudoHelps},
                      BriefCase{"NotX86",
                                {false, 0, 0, Lockdown::Unknown, std::nullopt, true},
                                "this machine has no I/O ports"},
                      BriefCase{"LockedDown",
                                {true, EPERM, EPERM, Lockdown::Integrity, false, true},
                                "the kernel is locked down"},
                      BriefCase{"Sandbox",
                                {true, ENOSYS, ENOENT, Lockdown::Unknown, true, true},
                                "this kernel offers no port access"},
                      BriefCase{"RefusedToAPrivilegedProcess",
                                {true, EPERM, EPERM, Lockdown::Unknown, true, true},
                                "the kernel refuses port access"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PortAccess, FindsAnMpu401ListedByTheSystem) {
  EXPECT_TRUE(ListsMpu401("  0330-0331 : MPU401 UART\n", ""));
  EXPECT_TRUE(ListsMpu401("", "PNP0c02\nPNPb006\n"));
  EXPECT_TRUE(ListsMpu401("", "PNPB006\n"));
  EXPECT_FALSE(ListsMpu401("0060-0060 : keyboard\n  0000-0000 : pnp 00:02\n", "PNP0303\n"));
  EXPECT_FALSE(ListsMpu401("", ""));
}

TEST(PortAccess, ParsesLockdownAndCapabilities) {
  EXPECT_EQ(ParseLockdown("[none] integrity confidentiality\n"), Lockdown::None);
  EXPECT_EQ(ParseLockdown("none [integrity] confidentiality\n"), Lockdown::Integrity);
  EXPECT_EQ(ParseLockdown("none integrity [confidentiality]\n"), Lockdown::Confidentiality);
  EXPECT_EQ(ParseLockdown(""), Lockdown::Unknown);
  const std::string status = "Name:\tx\nCapPrm:\t0000000000020000\nCapEff:\t";
  EXPECT_EQ(ParseRawIoCapability(status + "000001ffffffffff\n"), true);
  EXPECT_EQ(ParseRawIoCapability(status + "0000000000000000\n"), false);
  EXPECT_EQ(ParseRawIoCapability(status + "00000000fffdffff\n"), false);  // bit 17 alone clear
  EXPECT_EQ(ParseRawIoCapability("Name:\tx\n"), std::nullopt);
}

// The failure of OpenPortAccess, and then what ioperm itself says, as the user nobody: no kernel
// grants that user the ports. Runs in a child, since the change of user is for good.
std::string FailureAsNobody() {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string said = "could not become nobody";
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      said = OpenPortAccess().Failure;
#if defined(__x86_64__) || defined(__i386__)
      said += ::ioperm(0x330, 2, 1) == 0 ? "\nioperm granted"
                                         : "\n" + std::string(std::strerror(errno));
#endif
    }
    const bool sent =
        ::write(channel[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

// Where the kernel refuses port access, the failure must say why. Where this machine grants it
// (root on a machine without lockdown), the refusal is seen as the user nobody.
TEST(PortAccess, OpeningFailsClearlyWhereThePortsAreRefused) {
  PortAccess access = OpenPortAccess();
  std::string failure = access.Failure;
  std::string iopermSays;
  if (access.Backend) {
    ASSERT_EQ(::geteuid(), 0u) << "the ports are granted to a user other than root";
    access.Backend.reset();
    const std::string said = FailureAsNobody();
    failure = said.substr(0, said.rfind('\n'));
    iopermSays = said.substr(said.rfind('\n') + 1);
  } else {
#if defined(__x86_64__) || defined(__i386__)
    iopermSays = ::ioperm(0x330, 2, 1) == 0 ? "ioperm granted" : std::strerror(errno);
#endif
  }
  EXPECT_TRUE(Contains(failure, "No access to the MIDI interface's I/O ports 0x330/0x331: "))
      << failure;
#if defined(__x86_64__) || defined(__i386__)
  ASSERT_NE(iopermSays, "ioperm granted");
  EXPECT_TRUE(Contains(failure, "ioperm: " + iopermSays)) << failure;
#endif
  EXPECT_TRUE(Contains(failure, "--interface emulated")) << failure;
}

using Probe = testing::ScriptedInterfaceTest;

TEST_F(Probe, StatusReadingFFIsNothingThere) {
  device.Absent = true;
  const MonoTime start = clock.Now();
  const ProbeResult probe = ProbeInterface(state.Driver, true);
  EXPECT_FALSE(probe.Answers);
  EXPECT_TRUE(Contains(probe.Reason, "reads 0xFF")) << probe.Reason;
  EXPECT_TRUE(device.Written.empty());  // nothing is sent to an empty port
  EXPECT_GE(clock.Now() - start, state.Driver.Bounds.WriteReady);
}

TEST_F(Probe, AnInterfaceThatDoesNotAcknowledgeResetIsNotAnswering) {
  EXPECT_TRUE(ProbeInterface(state.Driver, false).Answers);  // its status looks alive
  const ProbeResult probe = ProbeInterface(state.Driver, true);
  EXPECT_FALSE(probe.Answers);
  EXPECT_TRUE(Contains(probe.Reason, "does not acknowledge a reset")) << probe.Reason;
  EXPECT_EQ(device.Written, (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

TEST_F(Probe, AnInterfaceLeftInUartModeAnswersTheSecondReset) {
  EmulatedMpu401 mpu(clock, nullptr);
  mpu.WritePort(0x331, 0x3F);  // left in UART mode by an earlier program
  mpu.ReadPort(0x330);
  testing::Wire(state, &mpu, clock);
  EXPECT_TRUE(ProbeInterface(state.Driver, true).Answers);
  EXPECT_FALSE(mpu.Model().InUartMode());
  EXPECT_EQ(state.Driver.UartModeFlag, 0);
}

TEST_F(Probe, TheUartOnlyCloneAnswers) {
  EmulatedMpu401 mpu(clock, nullptr, EmulatedBehaviour::UartOnlyClone);
  testing::Wire(state, &mpu, clock);
  EXPECT_TRUE(ProbeInterface(state.Driver, true).Answers);
}

struct SudoCase {
  const char* name;
  const char* uid;
  const char* gid;
  uid_t realUid;
  std::optional<uid_t> expectedUid;  // none: nothing to drop
  bool throws;
};

void PrintTo(const SudoCase& c, std::ostream* out) {
  *out << c.name;
}

class SudoUser : public ::testing::TestWithParam<SudoCase> {};

TEST_P(SudoUser, IsTakenFromSudosVariables) {
  const SudoCase& c = GetParam();
  if (c.throws) {
    EXPECT_THROW(InvokingUserFromSudo(c.uid, c.gid, c.realUid), PrivilegeError);
    return;
  }
  const std::optional<InvokingUser> user = InvokingUserFromSudo(c.uid, c.gid, c.realUid);
  ASSERT_EQ(user.has_value(), c.expectedUid.has_value());
  if (user) {
    EXPECT_EQ(user->Uid, *c.expectedUid);
    EXPECT_EQ(user->Gid, 1001u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    PortAccess, SudoUser,
    ::testing::Values(SudoCase{"ThroughSudo", "1000", "1001", 0, 1000, false},
                      SudoCase{"NotThroughSudo", nullptr, nullptr, 0, std::nullopt, false},
                      SudoCase{"NotRoot", "1000", "1001", 1000, std::nullopt, false},
                      SudoCase{"RootInvokedSudo", "0", "0", 0, std::nullopt, false},
                      SudoCase{"GroupMissing", "1000", nullptr, 0, std::nullopt, true},
                      SudoCase{"NotANumber", "abc", "1001", 0, std::nullopt, true},
                      SudoCase{"TrailingGarbage", "1000x", "1001", 0, std::nullopt, true},
                      SudoCase{"Negative", "-1", "1001", 0, std::nullopt, true},
                      SudoCase{"Empty", "", "1001", 0, std::nullopt, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The drop itself changes the process for good, so it runs in a child.
TEST(PrivilegeDrop, GoesToTheInvokingUserForGood) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("SUDO_UID", "65534", 1);
        ::setenv("SUDO_GID", "65534", 1);
        // In root's group, whatever groups the test began with, so that keeping them shows.
        gid_t rootGroups[2] = {};
        rootGroups[1] = 4;
        if (::setgroups(2, rootGroups) != 0) std::_Exit(2);
        const bool dropped = DropPrivilegesToInvokingUser();
        gid_t groups[64];
        const int count = ::getgroups(64, groups);
        bool rootGroup = false;
        for (int i = 0; i < count; ++i) rootGroup = rootGroup || groups[i] == 0;
        const bool gone = dropped && ::getuid() == 65534 && ::geteuid() == 65534 &&
                          ::getgid() == 65534 && !rootGroup && count >= 0 && ::setuid(0) != 0;
        std::_Exit(gone ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ::unsetenv("SUDO_UID");
        const bool dropped = DropPrivilegesToInvokingUser();
        std::_Exit(!dropped && ::geteuid() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varnelodium
