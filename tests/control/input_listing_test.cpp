// --list's printing: the sections as a table with every name made safe for the terminal, the
// same as one line of JSON, and the listing of this machine through both.
#include "control/input_listing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/midi_in/input_kinds.h"

namespace varnelodium {
namespace {

namespace fs = std::filesystem;

// Gives the table as a string. The stream is closed before the buffer is read, because the pointer
// and size are settled only then, and the buffer is freed after it has been copied.
std::string Printed(const MidiInputs& inputs) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  EXPECT_TRUE(PrintMidiInputs(out, inputs));
  std::fclose(out);
  std::string printed(text, size);
  std::free(text);
  return printed;
}

// The listing's sections as the table of kinds titles them: raw ports, sequencer, serial.
MidiInputs Sections(std::vector<MidiInput> raw, std::vector<MidiInput> sequencer,
                    std::vector<MidiInput> serial) {
  // Titles and keys come from the program's own table of kinds, so a changed title shows up in the
  // expected texts below. Kinds without a Find function have no section.
  MidiInputs sections;
  for (const InputKind& kind : InputKinds()) {
    if (kind.Find != nullptr) sections.push_back({kind.Title, {}, kind.Key});
  }
  // The fixed indexes below rest on this count and on the table's order. An ASSERT cannot stand
  // here, as it returns without a value.
  EXPECT_EQ(sections.size(), 3u);
  sections[0].Inputs = std::move(raw);
  sections[1].Inputs = std::move(sequencer);
  sections[2].Inputs = std::move(serial);
  return sections;
}

// Its value is plain "seq", with no client or port number, and its name contains quotes, which the
// table keeps as they are and JSON has to escape.
const MidiInput kOwnPort{"seq",
                         "a port of this program's own, \"Varnelodium\", for other programs to "
                         "connect to",
                         "I"};

// Six inputs over the three sections. One name carries two terminal escape sequences and U+202E,
// which reverses the direction of text. Its literal is split after \x07 because a hex escape takes
// in all the hex digits that follow, and the C of "Client" is one.
MidiInputs EverySection() {
  return Sections({{"hw:1,0,2", "USB MIDI 4x4: MIDI 4x4 MIDI 3", "IO"},
                   {"/dev/snd/midiC0D0", "VirMIDI: VirMIDI 0-0", "I"}},
                  {{"seq:16:0", "Virtual Raw MIDI 0-0: VirMIDI 0-0", "IO"},
                   {"seq:128:0",
                    "Evil\x1b[2J\x1b]0;title\x07"
                    "Client: \xe2\x80\xae"
                    "Port",
                    "I"},
                   kOwnPort},
                  {{"/dev/ttyUSB0", "FTDI FT232R USB UART", "IO"}});
}

TEST(InputListing, ShowsEverySectionWithTheValuesAndDirectionsInColumns) {
  EXPECT_EQ(Printed(EverySection()),
            "MIDI inputs on this machine: value for --midi-in, direction (I in, O out), name\n"
            "\n"
            "Raw MIDI ports:\n"
            "  hw:1,0,2            IO  USB MIDI 4x4: MIDI 4x4 MIDI 3\n"
            "  /dev/snd/midiC0D0   I   VirMIDI: VirMIDI 0-0\n"
            "\n"
            "ALSA sequencer ports:\n"
            "  seq:16:0            IO  Virtual Raw MIDI 0-0: VirMIDI 0-0\n"
            "  seq:128:0           I   Evil??Client: ?Port\n"
            "  seq                 I   a port of this program's own, \"Varnelodium\", for other "
            "programs to connect to\n"
            "\n"
            "Serial ports (31250 baud; add --baud 38400 for a sound module's \"to host\" port):\n"
            "  /dev/ttyUSB0        IO  FTDI FT232R USB UART\n");
}

// The JSON counterpart of Printed, with the same order of closing, copying and freeing.
std::string PrintedJson(const MidiInputs& inputs) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  EXPECT_TRUE(PrintMidiInputsJson(out, inputs));
  std::fclose(out);
  std::string printed(text, size);
  std::free(text);
  return printed;
}

// The JSON listing is one line a script can parse: every input with its kind, and the names as
// the devices give them, escaped by JSON rather than made safe for a terminal; bytes that are not
// UTF-8 become U+FFFD.
TEST(InputListing, JsonHasEveryInputWithItsKindAndDirection) {
  // Two more serial inputs make eight: 0 and 1 are raw, 2 to 4 sequencer, 5 to 7 serial.
  MidiInputs inputs = EverySection();
  inputs[2].Inputs.push_back({"/dev/ttyS0", "bad \xff byte", "IO"});
  inputs[2].Inputs.push_back({"/dev/ttyS1",
                              "C1 \xC2\x9B"
                              "2J and DEL \x7f",
                              "IO"});
  const std::string printed = PrintedJson(inputs);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.back(), '\n');
  // The first newline found is also the last character, so the document takes exactly one line.
  EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
  const nlohmann::json list = nlohmann::json::parse(printed).at("inputs");
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0], (nlohmann::json{{"kind", "raw"},
                                     {"value", "hw:1,0,2"},
                                     {"name", "USB MIDI 4x4: MIDI 4x4 MIDI 3"},
                                     {"direction", "IO"}}));
  EXPECT_EQ(list[2].at("kind"), "sequencer");
  // After parsing, the name must have its control characters back: escaping changes how they are
  // written, not what a script reads.
  EXPECT_EQ(list[3].at("name").get<std::string>(),
            "Evil\x1b[2J\x1b]0;title\x07"
            "Client: \xe2\x80\xae"
            "Port");
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << "escaped, not raw";
  EXPECT_EQ(list[4].at("value"), "seq");
  EXPECT_EQ(list[5].at("kind"), "serial");
  // The one invalid byte 0xFF becomes EF BF BD, which is U+FFFD in UTF-8, and the text around it
  // survives.
  EXPECT_EQ(list[6].at("name").get<std::string>(), "bad \xef\xbf\xbd byte");
  // JSON lets DEL and the C1 controls stand in a string; they go out escaped all the same.
  EXPECT_EQ(list[7].at("name").get<std::string>(),
            "C1 \xC2\x9B"
            "2J and DEL \x7f");
  // C2 9B is U+009B, which some terminals take for the start of an escape sequence. The raw bytes
  // must be absent even though the parsed name above still contains the character.
  EXPECT_EQ(printed.find("\xC2\x9B"), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\x7f'), std::string::npos) << printed;
  EXPECT_EQ(PrintedJson(MidiInputs{}), "{\"inputs\":[]}\n");
}

TEST(InputListing, EmptySectionsAreLeftOut) {
  const std::string printed = Printed(Sections({}, {kOwnPort}, {}));
  // The spaces on both sides match the indent and padding of a table row, so a "seq" inside
  // another word does not count.
  EXPECT_NE(printed.find("  seq  "), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Raw MIDI"), std::string::npos) << printed;
}

// With no inputs the heading is dropped too, and this sentence is the entire output.
TEST(InputListing, NothingFoundIsSaid) {
  EXPECT_EQ(Printed(MidiInputs{}), "No MIDI inputs found.\n");
}

// On Linux, writing to /dev/full fails with "no space left on device". Output this short sits in
// the stream's buffer, so the printers can see the failure only by flushing before they report
// success.
TEST(InputListing, AFullDiskIsReported) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(PrintMidiInputs(full, MidiInputs{}));
  EXPECT_FALSE(PrintMidiInputs(
      full, Sections({{"/dev/snd/midiC0D0", "VirMIDI: VirMIDI 0-0", "I"}}, {}, {})));
  EXPECT_FALSE(PrintMidiInputsJson(full, EverySection()));
  std::fclose(full);
}

// The result depends on the machine, so only what holds on each of them is checked: status 0, a
// quiet standard error and some output.
TEST(InputListing, ListsThisMachineWithoutFailing) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ListMidiInputs(out), 0);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  EXPECT_EQ(errors, "");  // nothing of libasound's own
  // Without /dev/snd there can be no ALSA ports, so neither of those two sections may appear;
  // serial ports still may.
  if (!fs::exists("/dev/snd")) {
    EXPECT_EQ(printed.find("Raw MIDI"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("sequencer"), std::string::npos) << printed;
  }
  // Holds even where nothing is found, since the table then says so in words.
  EXPECT_FALSE(printed.empty());
}

TEST(InputListing, ListsThisMachineAsJson) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  // The second argument selects JSON instead of the table.
  EXPECT_EQ(ListMidiInputs(out, true), 0);
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  const nlohmann::json document = nlohmann::json::parse(printed);
  // A port that can only receive, "O", has no place in a list of inputs. Where the machine has
  // none, the array is empty and parsing it is the whole test.
  for (const nlohmann::json& input : document.at("inputs")) {
    EXPECT_TRUE(input.at("direction") == "I" || input.at("direction") == "IO") << input;
  }
}

}  // namespace
}  // namespace varnelodium
