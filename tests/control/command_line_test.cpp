#include "control/command_line.h"
#include "control/startup.h"

#include <gtest/gtest.h>

#include <ostream>

#include <sstream>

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
    // Plain words, not the parser library's internals.
    for (const char* internal : {"FAILED", "->", "not in range", "179769"}) {
      EXPECT_EQ(errors.find(internal), std::string::npos) << errors;
    }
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
        ParseCase{"Help", {"--help"}, 0, ""}, ParseCase{"Version", {"--version"}, 0, ""},
        ParseCase{"ShortHelp", {"-h"}, 0, ""}, ParseCase{"ShortVersion", {"-V"}, 0, ""},
        ParseCase{"InterfaceInPlainWords",
                  {"--interface", "usb"},
                  2,
                  "--interface must be hw or emulated"},
        ParseCase{"EmulateInPlainWords",
                  {"--emulate", "mpu"},
                  2,
                  "--emulate must be intelligent or uart"},
        ParseCase{
            "SpeedZeroInPlainWords", {"--speed", "0"}, 2, "--speed must be between 0.01 and 100"},
        ParseCase{"SpeedTooFast", {"--speed", "101"}, 2, "--speed must be between 0.01 and 100"},
        ParseCase{"SpeedSlowest", {"--speed", "0.01", "--midi-in", "demo"}, -1, ""},
        ParseCase{"SpeedFastest", {"--speed", "100", "--midi-in", "demo"}, -1, ""},
        ParseCase{"BaudInPlainWords", {"--baud", "9600"}, 2, "--baud must be 31250 or 38400"},
        ParseCase{"FormatUnknown",
                  {"--dump", "--format", "xml"},
                  2,
                  "--format must be lines, messages or json"},
        ParseCase{"FormatWithoutDump", {"--format", "json"}, 2, "needs --dump"},
        ParseCase{"FormatJson", {"--dump", "--format", "json"}, -1, ""},
        ParseCase{"HideUnknownKind", {"--hide", "clock,tick"}, 2, "tick"},
        ParseCase{"HideRepeated", {"--hide", "clock", "--hide", "realtime"}, -1, ""},
        ParseCase{"ChannelOutOfRange", {"--channel", "17"}, 2, "--channel"},
        ParseCase{"MiddleCUnknown", {"--middle-c", "C5"}, 2, "--middle-c must be C3 or C4"},
        ParseCase{"PortAndMidiIn", {"-p", "20:0", "--midi-in", "demo"}, 2, "-p and --midi-in"},
        ParseCase{"PortWithHardware", {"-p", "20:0", "--interface", "hw"}, 2, "--interface hw"},
        ParseCase{"PortOfABadDevice", {"-p", "hw:1x,0"}, 2, "hw:CARD,DEVICE"},
        ParseCase{"ListAsJson", {"--list", "--format", "json"}, -1, ""},
        ParseCase{"ListAsMessages", {"--list", "--format", "messages"}, 2, "lines or json"},
        ParseCase{"PortMissingItsValue", {"-p"}, 2, "-p"},
        ParseCase{"PortListWithABadPort", {"-p", "20:0,hw:1x,0"}, 2, "hw:CARD,DEVICE"},
        ParseCase{"PortListOfNothing", {"-p", ","}, 2, "-p needs a port"},
        ParseCase{"MidiInWithoutItsValue", {"--midi-in", "demo", "--midi-in"}, 2, "--midi-in"},
        ParseCase{"ThruWithHardware", {"--thru", "24:0", "--interface", "hw"}, 2, "--thru"},
        ParseCase{"ThruOfABadRawPort", {"--thru", "hw:1x,0"}, 2, "--thru hw:1x,0"},
        ParseCase{"ThruListOfNothing", {"--thru", ","}, 2, "--thru needs a port"},
        ParseCase{"ThruOfNothing", {"--thru", ""}, 2, "--thru needs a value"},
        // The parser's own errors, in the program's words: the option and what it takes.
        ParseCase{"MisspeltOption",
                  {"--hid", "clock"},
                  2,
                  "--hid is not an option; did you mean --hide?"},
        ParseCase{"OptionInTheWrongCase", {"--Dump"}, 2, "did you mean --dump?"},
        ParseCase{
            "WordAfterAnInput", {"--midi-in", "demo", "extra"}, 2, "takes options only, not extra"},
        ParseCase{"WordAfterTheEnd", {"--", "song.mid"}, 2, "takes options only, not song.mid"},
        ParseCase{"ValueMissingAtTheEnd",
                  {"--interface"},
                  2,
                  "--interface needs a value: hw or emulated"},
        ParseCase{"ValueMissingAfterEquals", {"--speed="}, 2, "--speed needs a value: a factor"},
        ParseCase{"ValueEmpty", {"--channel", ""}, 2, "--channel needs a value: channels 1 to 16"},
        ParseCase{"InterfaceEmpty", {"--interface", ""}, 2, "--interface needs a value"},
        ParseCase{"MidiInEmpty", {"--midi-in", ""}, 2, "--midi-in needs a value"},
        ParseCase{
            "PortGivenTwice", {"-p", "20:0", "--port", "24:0"}, 2, "-p is given more than once"},
        ParseCase{"InterfaceGivenTwice",
                  {"--interface", "hw", "--interface", "emulated"},
                  2,
                  "--interface is given more than once: give it once, with hw or emulated"},
        ParseCase{"FlagGivenAValue", {"--dump=3"}, 2, "--dump takes no value"},
        ParseCase{"FlagSwitchedOffByAValue", {"--quiet=no"}, 2, "--quiet takes no value"},
        // Options that do nothing with the others given are refused.
        ParseCase{"AnnotateWithDump", {"--dump", "--annotate"}, 2, "--annotate"},
        ParseCase{"PrinterWithDump", {"--dump", "--printer", "out.txt"}, 2, "--printer"},
        ParseCase{"MiddleCWithDumpLines", {"--dump", "--middle-c", "C3"}, 2, "--middle-c"},
        ParseCase{
            "MiddleCWithDumpJson", {"--dump", "--format", "json", "--middle-c", "C3"}, -1, ""},
        ParseCase{"MiddleCOnTheScreen", {"--middle-c", "C3"}, -1, ""},
        ParseCase{"ForceWithoutRecord", {"--force"}, 2, "--force lets --record"},
        ParseCase{
            "EmulateWithHardware", {"--emulate", "uart", "--interface", "hw"}, 2, "--emulate"},
        ParseCase{"BaudWithoutASerialInput", {"--baud", "38400", "--midi-in", "demo"}, 2, "--baud"},
        ParseCase{"BaudWithoutAnyInput", {"--baud", "38400"}, 2, "--baud"},
        ParseCase{
            "BaudWithACharacterDevice", {"--baud", "38400", "--midi-in", "/dev/null"}, -1, ""},
        ParseCase{
            "BaudWithAPathNotThereYet", {"--baud", "38400", "--midi-in", "/dev/ttyUSB9"}, -1, ""},
        ParseCase{"SpeedOfALivePort", {"--speed", "2", "-p", "20:0"}, 2, "--speed paces"},
        ParseCase{"SpeedOfTheDemo", {"--speed", "2", "--midi-in", "demo"}, -1, ""},
        ParseCase{"SpeedOfAFileAmongPorts",
                  {"--speed", "2", "--midi-in", "seq:20:0,/no/such.mid"},
                  -1,
                  ""},
        ParseCase{"ListWithDump", {"--list", "--dump"}, 2, "--dump does not go with --list"},
        ParseCase{"ListWithAnInput", {"--list", "-p", "20:0"}, 2, "-p does not go with --list"},
        ParseCase{"ListQuietly", {"--list", "-q"}, -1, ""}),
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

TEST(CommandLine, FiltersFormatAndHabitsOfTheAlsaTools) {
  const char* argv[] = {"varnelodium", "-q",    "--dump",    "--format", "messages",
                        "--hide",      "clock", "--channel", "1,10",     "--middle-c",
                        "C3",          "-p",    "hw:1,0"};
  const ParsedCommandLine parsed = ParseCommandLine(13, argv, stdout, stderr);
  ASSERT_TRUE(parsed.Line);
  const CommandLine& line = *parsed.Line;
  EXPECT_TRUE(line.Quiet);
  EXPECT_EQ(line.Format, DumpFormat::Messages);
  EXPECT_EQ(line.Naming, midi::NoteNaming::MiddleC3);
  EXPECT_EQ(line.Filter.Channels, (1u << 0) | (1u << 9));
  EXPECT_EQ(line.Filter.HiddenKinds, 1u << static_cast<unsigned>(midi::MessageKind::Clock));
  EXPECT_EQ(*line.MidiIn, "hw:1,0");
  EXPECT_EQ(line.Interface, InterfaceChoice::Emulated);

  const char* list[] = {"varnelodium", "-l"};
  const ParsedCommandLine listed = ParseCommandLine(2, list, stdout, stderr);
  ASSERT_TRUE(listed.Line);
  EXPECT_TRUE(listed.Line->List);
}

// Without --format, --hide, --channel, -q or --middle-c, --dump shows every byte as event lines
// with middle C as C4.
TEST(CommandLine, DefaultsShowEverythingAsEventLines) {
  const char* argv[] = {"varnelodium", "--dump", "--midi-in", "-"};
  const ParsedCommandLine parsed = ParseCommandLine(4, argv, stdout, stderr);
  ASSERT_TRUE(parsed.Line);
  EXPECT_EQ(parsed.Line->Format, DumpFormat::Lines);
  EXPECT_FALSE(parsed.Line->Filter.Active());
  EXPECT_FALSE(parsed.Line->Quiet);
  EXPECT_EQ(parsed.Line->Naming, midi::NoteNaming::MiddleC4);
}

struct PortCase {
  const char* name;
  const char* port;
  const char* midiIn;  // empty: an error
};

void PrintTo(const PortCase& c, std::ostream* out) {
  *out << c.name;
}

class Ports : public ::testing::TestWithParam<PortCase> {};

TEST_P(Ports, NameTheirInput) {
  std::string error;
  const std::string midiIn = MidiInOfPort(GetParam().port, error);
  EXPECT_EQ(midiIn, GetParam().midiIn);
  EXPECT_EQ(error.empty(), *GetParam().midiIn != 0) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Port, Ports,
    ::testing::Values(PortCase{"SequencerNumbers", "20:0", "seq:20:0"},
                      PortCase{"SequencerName", "Midi Through", "seq:Midi Through"},
                      PortCase{"SequencerNameAndPort", "KeyStep:1", "seq:KeyStep:1"},
                      PortCase{"RawCardAndDevice", "hw:1,0", "hw:1,0"},
                      PortCase{"RawCardAlone", "hw:2", "hw:2,0"},
                      PortCase{"RawSecondDevice", "hw:0,3", "hw:0,3"},
                      PortCase{"MidiInValueAsItIs", "seq:20:0", "seq:20:0"},
                      PortCase{"PathAsItIs", "/dev/snd/midiC1D0", "/dev/snd/midiC1D0"},
                      PortCase{"RawCardById", "hw:USB,0", "hw:USB,0"},
                      PortCase{"RawSubdevice", "hw:1,0,2", "hw:1,0,2"},
                      PortCase{"RawFourParts", "hw:1,0,2,3", ""}, PortCase{"Empty", "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Several inputs: --midi-in more than once, comma lists, and -p as aseqdump takes it.
TEST(CommandLine, SeveralInputsAreListedInTheOrderGiven) {
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> inputs;
  };
  for (const Case& c : std::vector<Case>{
           {{"--midi-in", "demo"}, {"demo"}},
           {{"--midi-in", "seq:20:0", "--midi-in", "hw:1,0,2"}, {"seq:20:0", "hw:1,0,2"}},
           {{"--midi-in", "hw:1,0,seq:Keystation", "--midi-in", "demo"},
            {"hw:1,0", "seq:Keystation", "demo"}},
           {{"-p", "20:0,24:0"}, {"seq:20:0", "seq:24:0"}},
           {{"-p", "hw:1,0,Keystation"}, {"hw:1,0", "seq:Keystation"}},
           {{"-p", "hw:1,0,0,hw:1,0,1"}, {"hw:1,0,0", "hw:1,0,1"}},
       }) {
    std::vector<const char*> argv = {"varnelodium"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ParsedCommandLine parsed =
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), stdout, stderr);
    ASSERT_TRUE(parsed.Line) << c.args[1];
    std::vector<std::string> inputs{*parsed.Line->MidiIn};
    inputs.insert(inputs.end(), parsed.Line->MoreMidiIns.begin(), parsed.Line->MoreMidiIns.end());
    EXPECT_EQ(inputs, c.inputs) << c.args[1];
    EXPECT_EQ(parsed.Line->Interface, InterfaceChoice::Emulated);
  }
}

// A name is left as it is: the thru takes it for a sequencer port's where no file has it.
TEST(CommandLine, ThruTakesPortsAsPDoesAndPathsAsTheyAre) {
  const char* argv[] = {"varnelodium", "--thru", "24:0,hw:2,0", "--thru", "/dev/null",
                        "--thru",      "Synth",  "--thru",      "hw:3"};
  const ParsedCommandLine parsed = ParseCommandLine(9, argv, stdout, stderr);
  ASSERT_TRUE(parsed.Line);
  EXPECT_EQ(parsed.Line->Thru,
            (std::vector<std::string>{"seq:24:0", "hw:2,0", "/dev/null", "Synth", "hw:3,0"}));
}

TEST(CommandLine, DumpTakesStandardInputWhenItBringsDataAndNeedsSomeInput) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    bool stdinHasData;
    const char* midiIn;  // after; nullptr: none; "error": a usage error
  };
  const Case cases[] = {
      {"PipeOrFile", {"--dump"}, true, "-"},
      {"Nothing", {"--dump"}, false, "error"},
      {"MidiInWins", {"--dump", "--midi-in", "demo"}, true, "demo"},
      {"PortWins", {"--dump", "-p", "20:0"}, false, "seq:20:0"},
      {"HardwareIsItsOwnInput", {"--dump", "--interface", "hw"}, true, nullptr},
      {"NoDumpNoChange", {}, true, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"varnelodium"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ParsedCommandLine parsed =
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), stdout, stderr);
    ASSERT_TRUE(parsed.Line) << c.name;
    const std::string error = ImplyDumpInput(*parsed.Line, c.stdinHasData);
    if (c.midiIn != nullptr && std::string(c.midiIn) == "error") {
      EXPECT_NE(error.find("--dump needs an input"), std::string::npos) << c.name << error;
      continue;
    }
    EXPECT_EQ(error, "") << c.name;
    if (c.midiIn == nullptr) {
      EXPECT_FALSE(parsed.Line->MidiIn) << c.name;
    } else {
      ASSERT_TRUE(parsed.Line->MidiIn) << c.name;
      EXPECT_EQ(*parsed.Line->MidiIn, c.midiIn) << c.name;
      EXPECT_NE(parsed.Line->Interface, InterfaceChoice::Automatic) << c.name;
    }
  }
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
  // The title bar shows the same version.
  EXPECT_EQ(kProgramTitle, "Varnelodium " VARNELODIUM_VERSION "  ");
  EXPECT_EQ(RunCommand(std::string(VARNELODIUM_BINARY) + " -V", &status), version);
  EXPECT_EQ(RunCommand(std::string(VARNELODIUM_BINARY) + " -h", &status), help);
}

TEST(Executable, HelpFitsEightyColumnsWithUsageFirst) {
  int status = 1;
  const std::string help = RunCommand(std::string(VARNELODIUM_BINARY) + " --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(help.starts_with("Usage: varnelodium")) << help;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(Executable, QuietDropsTheStartUpLine) {
  const std::string binary = VARNELODIUM_BINARY;
  int status = 1;
  const std::string loud =
      RunCommand("printf '\\370' | " + binary + " --dump 2>&1 >/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(loud.find("varnelodium: interface:"), std::string::npos) << loud;
  EXPECT_EQ(RunCommand("printf '\\370' | " + binary + " -q --dump 2>&1 >/dev/null", &status), "");
  EXPECT_EQ(RunCommand("printf '\\370' | " + binary + " --quiet --dump 2>&1 >/dev/null", &status),
            "");
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace varnelodium
