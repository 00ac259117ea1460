// --dump through the real executable: the event lines of a file or a pipe on standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using testing::ReadFile;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

using testing::DumpLine;
using testing::kBinary;

// One stream and the whole standard output it must give. The name becomes the suffix of the test's
// name, so it must be unique in the suite; bytes is a std::string because a stream may hold NULs.
struct DumpCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

// gtest finds this by argument-dependent lookup and prints the name in place of the struct's raw
// memory.
void PrintTo(const DumpCase& c, std::ostream* out) {
  *out << c.name;
}

class Dump : public ::testing::TestWithParam<DumpCase> {};

// The same bytes go in once by path and once through cat and "-", and both runs must match one
// expected text. Standard error is dropped, so that just the event lines are compared.
TEST_P(Dump, FileAndPipeGiveTheSameLines) {
  const DumpCase& c = GetParam();
  TempDir dir;
  const std::string input = dir.File("input.raw");
  WriteFile(input, c.bytes);
  int status = -1;
  const std::string fromFile =
      RunCommand(kBinary + " --dump --midi-in " + ShellQuote(input) + " 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fromFile, c.expected);
  const std::string fromPipe = RunCommand(
      "cat " + ShellQuote(input) + " | " + kBinary + " --dump --midi-in - 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fromPipe, c.expected);
}

// The explicit length 5 keeps the NUL at the end of the running status case: 90 3C 40 completes
// one note, then 3E and 00 become the next note number and velocity without a second status line.
// In SystemExclusive the 10 after F7 gives no line, since F7 has ended the message.
INSTANTIATE_TEST_SUITE_P(
    Executable, Dump,
    ::testing::Values(
        DumpCase{"Empty", "", ""},
        DumpCase{"NoteOnThenRunningStatus", std::string("\x90\x3C\x40\x3E\x00", 5),
                 DumpLine("90  144  Note ON on Channel 1") + DumpLine("3C   60   Note number") +
                     DumpLine("40   64   Velocity") + DumpLine("3E   62   Note number") +
                     DumpLine(" 0    0   Velocity")},
        DumpCase{"DataBeforeAnyStatusShowsNothing", "\x40\xF4", DumpLine("F4  244  Undefined")},
        DumpCase{"ActiveSensingMakesNoLine", "\xFE\xFA", DumpLine("FA  250  Start")},
        DumpCase{"SystemExclusive", "\xF0\x41\x10\xF7\x10",
                 DumpLine("F0  240  System Exclusive") + DumpLine("41   65   Manufacturer's ID") +
                     DumpLine("10   16   Data") + DumpLine("F7  247  End of Exclusive")},
        // A message cut off by the end is shown as far as it got, without a time-out.
        DumpCase{"CutOffAtTheEnd", "\xB0\x07",
                 DumpLine("B0  176  Control Change on Channel 1") + DumpLine(" 7    7   Volume")}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DumpErrors, ABrokenMidiFileIsNamedWithWhereItWentWrong) {
  TempDir dir;
  const std::string song = dir.File("song.mid");
  // The header announces two tracks, and the first claims 00 00 10 00 = 4096 bytes, but the file
  // ends right after that length. Without the explicit size of 22 the string would stop at the
  // first NUL, after "MThd".
  WriteFile(song, std::string("MThd\0\0\0\x06\0\x01\0\x02\x01\xE0MTrk\0\0\x10\0", 22));
  int status = 0;
  const std::string output =
      RunCommand(kBinary + " --dump --midi-in " + ShellQuote(song) + " 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("song.mid"), std::string::npos) << output;
}

TEST(DumpErrors, AMissingInputIsAClearError) {
  // Starts at 0, the opposite of the expected 1, so a status that was never set cannot pass.
  int status = 0;
  const std::string output =
      RunCommand(kBinary + " --dump --midi-in /nonexistent/midi 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("/nonexistent/midi"), std::string::npos) << output;
  EXPECT_NE(output.find("--list"), std::string::npos) << output;
}

TEST(DumpErrors, AnInputThatFailsWhileReadIsReportedAndEndsCleanly) {
  TempDir dir;
  int status = 0;
  // Standard input is a directory: opening it works, reading it fails.
  const std::string output = testing::RunCommand(
      kBinary + " --dump --midi-in - < " + testing::ShellQuote(dir.Path()) + " 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("standard input: read failed"), std::string::npos) << output;
  // The C++ runtime prints "terminate called" for an uncaught exception, so this shows that the
  // read error was handled.
  EXPECT_EQ(output.find("terminate"), std::string::npos) << output;
}

TEST(Privileges, StartedThroughSudoTheInputIsOpenedAsTheInvokingUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start the program as sudo would";
  TempDir dir;
  const std::string input = dir.File("root-only.raw");
  WriteFile(input, "\xF8");
  ASSERT_EQ(::chmod(input.c_str(), 0600), 0);
  // The invoking user must be able to enter the directory, so that the refusal comes from the
  // file's own mode 0600.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  int status = 0;
  // sudo passes the caller's ids in these two variables; setting them by hand imitates such a
  // start.
  const std::string output =
      testing::RunCommand("SUDO_UID=65534 SUDO_GID=65534 " + kBinary + " --dump --midi-in " +
                              testing::ShellQuote(input) + " 2>&1",
                          &status);
  // Root could read the file; the user nobody cannot.
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("Permission denied"), std::string::npos) << output;
}

}  // namespace
}  // namespace varnelodium
