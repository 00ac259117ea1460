#include "control/command_line.h"

#include <gtest/gtest.h>

#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using testing::RunCommand;

struct ParseCase {
  const char* name;
  std::vector<const char*> args;
  int exitStatus;  // -1: parsed, the program goes on
  const char* errorText;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.name;
}

class CommandLineErrors : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineErrors, EndWithAClearMessageAndStatus) {
  const ParseCase& c = GetParam();
  std::vector<const char*> argv = {"varnelodium"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  char* outText = nullptr;
  char* errText = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  const ParsedCommandLine parsed =
      ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  std::fclose(out);
  std::fclose(err);
  const std::string errors(errText, errSize);
  std::free(outText);
  std::free(errText);
  if (c.exitStatus < 0) {
    EXPECT_TRUE(parsed.Line.has_value()) << errors;
  } else {
    EXPECT_FALSE(parsed.Line.has_value());
    EXPECT_EQ(parsed.ExitStatus, c.exitStatus);
    EXPECT_NE(errors.find(c.errorText), std::string::npos) << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Parse, CommandLineErrors,
    ::testing::Values(
        ParseCase{"NoOptions", {}, -1, ""}, ParseCase{"UnknownOption", {"--colour"}, 2, "--colour"},
        ParseCase{"BadInterface", {"--interface", "usb"}, 2, "usb"},
        ParseCase{"BadBaud", {"--baud", "9600"}, 2, "9600"},
        ParseCase{"SpeedNotPositive", {"--speed", "0"}, 2, "--speed"},
        ParseCase{"SpeedNotANumber", {"--speed", "fast"}, 2, "--speed"},
        ParseCase{"MidiInWithHardware", {"--interface", "hw", "--midi-in", "demo"}, 2, "--midi-in"},
        ParseCase{"StrayArgument", {"song.mid"}, 2, "song.mid"},
        ParseCase{"Help", {"--help"}, 0, ""}, ParseCase{"Version", {"--version"}, 0, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CommandLine, MidiInImpliesTheEmulation) {
  const char* argv[] = {"varnelodium", "--midi-in", "demo", "--speed", "2.5", "--dump"};
  const ParsedCommandLine parsed = ParseCommandLine(6, argv, stdout, stderr);
  ASSERT_TRUE(parsed.Line);
  EXPECT_EQ(parsed.Line->Interface, InterfaceChoice::Emulated);
  EXPECT_EQ(*parsed.Line->MidiIn, "demo");
  EXPECT_DOUBLE_EQ(parsed.Line->Speed, 2.5);
  EXPECT_TRUE(parsed.Line->Dump);
}

// The real executable: what a user sees.
TEST(Executable, UsageErrorsExitWithStatusTwo) {
  int status = 0;
  const std::string output =
      RunCommand(std::string(VARNELODIUM_BINARY) + " --no-such-option 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(output.find("--no-such-option"), std::string::npos) << output;
  EXPECT_NE(output.find("--help"), std::string::npos) << output;
}

TEST(Executable, HelpAndVersion) {
  int status = 1;
  const std::string help = RunCommand(std::string(VARNELODIUM_BINARY) + " --help", &status);
  EXPECT_EQ(status, 0);
  for (const char* option : {"--interface", "--midi-in", "--dump", "--printer", "--list", "--speed",
                             "--baud", "--emulate", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  const std::string version = RunCommand(std::string(VARNELODIUM_BINARY) + " --version", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(version, "varnelodium " VARNELODIUM_VERSION "\n");
}

}  // namespace
}  // namespace varnelodium
