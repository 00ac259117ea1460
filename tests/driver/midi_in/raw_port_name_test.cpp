/*
 * Checks how raw MIDI port names are read and what opening one does when the port is absent. A
 * table drives the parser with accepted and rejected spellings, and each accepted name must also
 * turn back into the same text. The last test goes through OpenMidiSource instead, with a decoy
 * file in the working directory, and compares the error texts.
 */
#include "driver/midi_in/raw_port_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>

#include "driver/midi_in/alsa_raw_ports.h"
#include "driver/midi_in/open_source.h"

namespace varnelodium {
namespace {

struct NameCase {
  const char* Name;
  const char* Value;
  // When this is null the test returns early, so the two numbers after it are mere fillers in the
  // rejected rows.
  const char* Card;  // null: not a raw port name
  int Device;
  int Subdevice;  // -1: none given
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.Name;
}

class RawPortNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(RawPortNames, AreParsedAsAmidiWritesThem) {
  const NameCase& c = GetParam();
  const std::optional<RawPortName> name = ParseRawPortName(c.Value);
  if (c.Card == nullptr) {
    // The streamed text is evaluated only when the check fails, that is, when a name was parsed,
    // so the empty optional is not dereferenced.
    EXPECT_FALSE(name) << name->Text();
    return;
  }
  ASSERT_TRUE(name);
  EXPECT_EQ(name->Card, c.Card);
  EXPECT_EQ(name->Device, c.Device);
  // An absent subdevice differs from subdevice 0: "hw:1,0" gives -1 here, while "hw:USB_MIDI,1,0"
  // gives 0.
  EXPECT_EQ(name->Subdevice.value_or(-1), c.Subdevice);
  EXPECT_EQ(name->Text(), c.Value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawPortNames,
    ::testing::Values(NameCase{"CardAndDevice", "hw:1,0", "1", 0, -1},
                      NameCase{"Subdevice", "hw:1,0,2", "1", 0, 2},
                      NameCase{"TwoDigitCard", "hw:12,3,15", "12", 3, 15},
                      NameCase{"CardById", "hw:MK3,0", "MK3", 0, -1},
                      NameCase{"CardIdWithUnderscore", "hw:USB_MIDI,1,0", "USB_MIDI", 1, 0},
                      NameCase{"NoDevice", "hw:1", nullptr, 0, 0},
                      NameCase{"EmptyDevice", "hw:1,", nullptr, 0, 0},
                      NameCase{"EmptySubdevice", "hw:1,0,", nullptr, 0, 0},
                      NameCase{"FourParts", "hw:1,0,2,3", nullptr, 0, 0},
                      NameCase{"LetterDevice", "hw:1,a", nullptr, 0, 0},
                      NameCase{"NegativeDevice", "hw:1,-1", nullptr, 0, 0},
                      NameCase{"EmptyCard", "hw:,0", nullptr, 0, 0},
                      NameCase{"IdStartingWithDigit", "hw:1a,0", nullptr, 0, 0},
                      NameCase{"HugeNumber", "hw:1,99999", nullptr, 0, 0},
                      NameCase{"Spaces", "hw: 1,0", nullptr, 0, 0},
                      NameCase{"OtherPlugin", "plughw:1,0", nullptr, 0, 0},
                      NameCase{"NotHw", "seq:20:0", nullptr, 0, 0}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST(RawPortNames, KnowTheCardNumberOnlyWhenItIsOne) {
  EXPECT_EQ(ParseRawPortName("hw:3,0")->CardNumber(), 3);
  EXPECT_FALSE(ParseRawPortName("hw:MK3,0")->CardNumber());
}

TEST(RawPortNames, DirectionsAreWrittenAsAmidiDoes) {
  EXPECT_EQ(DirectionText(true, false), "I");
  EXPECT_EQ(DirectionText(false, true), "O");
  EXPECT_EQ(DirectionText(true, true), "IO");
}

// Returns the SourceError's message, or "opened" if nothing was thrown, so an unexpected success
// shows up as a text mismatch in the caller.
std::string OpenFailure(const std::string& value) {
  try {
    SourceOptions options;
    options.Input = value;
    OpenMidiSource(options);
  } catch (const SourceError& error) {
    return error.what();
  }
  return "opened";
}

// A port that is not there, or a name that is no port's, fails with a message that names it and
// points at --list; a file that happens to be called like a port is never opened instead.
TEST(RawPortOpening, FailsClearlyForAPortThatIsNotThere) {
  namespace fs = std::filesystem;
  const fs::path saved = fs::current_path();
  const fs::path here = fs::temp_directory_path() / "varnelodium-hw-names";
  fs::create_directories(here);
  // The temporary stream closes at the end of this statement, so the decoy is complete on disk
  // before anything tries to open it.
  std::ofstream(here / "hw:99,0") << "\x90\x3c\x40";
  // The port names are relative paths too, so the decoy can only be found by name from inside this
  // directory.
  fs::current_path(here);
  // All four results are collected before any check, so the process-wide working directory is
  // restored and the decoy removed first.
  const std::string absent = OpenFailure("hw:99,0");
  const std::string bySubdevice = OpenFailure("hw:99,0,3");
  const std::string byId = OpenFailure("hw:NoSuchCard,0");
  const std::string malformed = OpenFailure("hw:1,0,2,3");
  fs::current_path(saved);
  fs::remove_all(here);
  EXPECT_EQ(absent,
            "MIDI input hw:99,0: no such raw MIDI port on this machine (--list shows the ports)");
  EXPECT_EQ(bySubdevice,
            "MIDI input hw:99,0,3: no such raw MIDI port on this machine (--list "
            "shows the ports)");
  EXPECT_NE(byId.find("MIDI input hw:NoSuchCard,0: no such raw MIDI port"), std::string::npos)
      << byId;
  EXPECT_NE(malformed.find("hw:CARD,DEVICE,SUBDEVICE"), std::string::npos) << malformed;
}

}  // namespace
}  // namespace varnelodium
