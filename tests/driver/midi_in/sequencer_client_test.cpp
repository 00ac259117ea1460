/*
 * Checks how a text naming a port is resolved to one entry of a fixed port list, so no sequencer
 * device has to be opened. ChooseSequencerPort gets the text, the list and this program's own
 * client number; it either returns a port, whose address is compared, or throws a SourceError,
 * whose text is searched for fragments. Parameterized suites hold the accepted and refused texts
 * for reading; plain tests cover a list with nothing to read, the choice for writing and the
 * IsReadableSource filter. The tests share only constants, so their order does not matter.
 */
#include "driver/midi_in/sequencer_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/emulation/midi_source.h"

namespace varnelodium {
namespace {

// Both bits are needed: READ permits reading from the port, SUBS_READ permits subscribing to it.
// The last check in ReadableSource has READ alone and expects a refusal.
constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// Must equal the client number of the table's last entry. That port is writable, so when choosing
// for writing only this number can rule it out.
constexpr int kOwnClient = 130;

// A machine with a USB keyboard, two virtual ports and a synthesizer, as the sequencer lists it.
const std::vector<SequencerPort> kPorts{
    {0, 0, "System", "Timer", kReadable | kWritable},
    {0, 1, "System", "Announce", kReadable},
    {14, 0, "Midi Through", "Midi Through Port-0", kReadable | kWritable},
    {16, 0, "Virtual Raw MIDI 0-0", "VirMIDI 0-0", kReadable | kWritable},
    {17, 0, "Virtual Raw MIDI 0-1", "VirMIDI 0-1", kReadable | kWritable},
    {24, 0, "Keystation 49", "Keystation 49 MIDI 1", kReadable | kWritable},
    {24, 1, "Keystation 49", "Keystation 49 MIDI 2", kReadable},
    {128, 0, "FLUID Synth (1234)", "Synth input port (1234:0)", kWritable},
    {129, 0, "Hidden", "Hidden port", kReadable | SND_SEQ_PORT_CAP_NO_EXPORT},
    {kOwnClient, 0, "Varnelodium", "Varnelodium", kWritable},
};

struct ChoiceCase {
  // Becomes the test's name suffix, so it has to be unique within the suite and hold only letters,
  // digits or underscores.
  const char* name;
  std::string input;
  std::string expected;  // the address chosen
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
  *out << c.name;
}

class PortChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PortChoice, FindsThePortTheNameMeans) {
  EXPECT_EQ(ChooseSequencerPort(GetParam().input, kPorts, kOwnClient).Address(),
            GetParam().expected);
}

// "keyst" fits both ports of client 24 and still counts as unique, giving its first port, 24:0.
// "Midi Through" equals a client name and also begins the port name "Midi Through Port-0"; the
// equal name wins.
INSTANTIATE_TEST_SUITE_P(
    Names, PortChoice,
    ::testing::Values(ChoiceCase{"Numbers", "16:0", "16:0"},
                      ChoiceCase{"NumbersWithDot", "24.1", "24:1"},
                      // By number any port that exists is taken: the kernel decides.
                      ChoiceCase{"NumbersOfAWriteOnlyPort", "128:0", "128:0"},
                      ChoiceCase{"ClientNumberAlone", "24", "24:0"},
                      ChoiceCase{"ClientName", "Keystation 49", "24:0"},
                      ChoiceCase{"ClientNameInOtherCase", "keystation 49", "24:0"},
                      ChoiceCase{"PortName", "KEYSTATION 49 MIDI 2", "24:1"},
                      ChoiceCase{"PortNameOfVirtualPort", "virmidi 0-1", "17:0"},
                      ChoiceCase{"ClientNameAndPortNumber", "Keystation 49:1", "24:1"},
                      ChoiceCase{"ClientNameWithColons", "midi through:0", "14:0"},
                      ChoiceCase{"UniqueBeginning", "keyst", "24:0"},
                      ChoiceCase{"UniqueBeginningAndPortNumber", "Keyst:1", "24:1"},
                      ChoiceCase{"EqualNameBeatsBeginnings", "Midi Through", "14:0"}),
    [](const auto& c) { return c.param.name; });

struct RefusalCase {
  const char* name;
  std::string input;
  // Fragments that must all occur in the error text, in any order; the rest of the wording is free
  // to change.
  std::vector<std::string> mentions;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class PortRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PortRefusal, SaysWhatExists) {
  try {
    ChooseSequencerPort(GetParam().input, kPorts, kOwnClient);
    FAIL() << "a port was chosen for " << GetParam().input;
  } catch (const SourceError& error) {
    const std::string message = error.what();
    for (const std::string& mention : GetParam().mentions) {
      EXPECT_NE(message.find(mention), std::string::npos) << message;
    }
    // Ports that cannot be read from are never offered.
    EXPECT_EQ(message.find("Synth input"), std::string::npos) << message;
    // Announce has both read bits, so capabilities alone would let it through; it must stay out
    // because it belongs to the System client.
    EXPECT_EQ(message.find("Announce"), std::string::npos) << message;
    // Searches for the port name, not just "Hidden", because the HiddenPortByName case expects its
    // own input quoted in the message.
    EXPECT_EQ(message.find("Hidden port"), std::string::npos) << message;
  }
}

// "128" is refused here although PortChoice accepts "128:0": a client number alone needs a
// readable port to pick. "Keystation 49:5" is reported as 24:5, so the name was resolved before
// the port was missed. "Virtual" begins the names of clients 16 and 17, hence "several". The
// escape sequence, four characters long, comes out as a single question mark.
INSTANTIATE_TEST_SUITE_P(
    Names, PortRefusal,
    ::testing::Values(
        RefusalCase{
            "NoSuchNumber",
            "99:0",
            {"no sequencer port 99:0", "16:0 (Virtual Raw MIDI 0-0: VirMIDI 0-0)", "--list"}},
        RefusalCase{"NoSuchName",
                    "Roland",
                    {"\"Roland\"", "24:1 (Keystation 49: Keystation 49 MIDI 2)", "--list"}},
        RefusalCase{"NoSuchPortOfANamedClient", "Keystation 49:5", {"no sequencer port 24:5"}},
        RefusalCase{"ClientWithoutReadablePort", "128", {"client 128 has no readable port"}},
        RefusalCase{"OwnClientByName", "Varnelodium", {"\"Varnelodium\""}},
        RefusalCase{"HiddenPortByName", "Hidden", {"\"Hidden\""}},
        RefusalCase{
            "AmbiguousBeginning", "Virtual", {"several", "16:0", "17:0", "seq:CLIENT:PORT"}},
        RefusalCase{"NameWithEscape", "a\x1b[2Jb", {"\"a?b\""}},
        RefusalCase{"Nothing", "", {"seq:CLIENT:PORT", "seq:NAME"}}),
    [](const auto& c) { return c.param.name; });

TEST(PortRefusal, SaysSoWhenNoPortCanBeRead) {
  // Neither entry can be offered: the first belongs to System, the second is this program's own
  // and write only.
  const std::vector<SequencerPort> ports{{0, 1, "System", "Announce", kReadable},
                                         {kOwnClient, 0, "Varnelodium", "Varnelodium", kWritable}};
  try {
    ChooseSequencerPort("16:0", ports, kOwnClient);
    FAIL();
  } catch (const SourceError& error) {
    EXPECT_NE(std::string(error.what()).find("no client offers a readable sequencer port"),
              std::string::npos)
        << error.what();
  }
}

// A thru port is chosen among the ports that can be written to, a synthesizer's too, and what is
// offered when none fits is those.
TEST(PortChoiceForWriting, FindsWritablePortsAndOffersThem) {
  const std::pair<const char*, const char*> chosen[] = {
      {"FLUID Synth (1234)", "128:0"}, {"fluid", "128:0"}, {"128", "128:0"},
      {"Keystation 49", "24:0"},       {"16:0", "16:0"},
  };
  for (const auto& [name, address] : chosen) {
    EXPECT_EQ(ChooseSequencerPort(name, kPorts, kOwnClient, SequencerPortUse::Write).Address(),
              address)
        << name;
  }
  // Four different reasons to refuse: no such name, a port that can only be read, this program's
  // own port, and a missing port number on a known client.
  for (const char* name : {"Roland", "Keystation 49 MIDI 2", "Varnelodium", "24:5"}) {
    try {
      ChooseSequencerPort(name, kPorts, kOwnClient, SequencerPortUse::Write);
      FAIL() << "a port was chosen for " << name;
    } catch (const SourceError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("the writable ports are "), std::string::npos) << message;
      EXPECT_NE(message.find("128:0 (FLUID Synth (1234): Synth input port (1234:0))"),
                std::string::npos)
          << message;
      EXPECT_NE(message.find("aconnect -o"), std::string::npos) << message;
      // The closing parenthesis matters: it matches a list entry such as "24:1 (Keystation 49:
      // Keystation 49 MIDI 2)" but not the requested name quoted back.
      EXPECT_EQ(message.find("Keystation 49 MIDI 2)"), std::string::npos) << message;
      EXPECT_EQ(message.find("--list"), std::string::npos) << message;
    }
  }
}

TEST(ReadableSource, OnlyOtherClientsPortsThatCanBeSubscribedTo) {
  // The indexes are positions in kPorts, so inserting or reordering entries there changes what
  // these lines test.
  EXPECT_TRUE(IsReadableSource(kPorts[2], kOwnClient));
  EXPECT_FALSE(IsReadableSource(kPorts[0], kOwnClient));  // System
  EXPECT_FALSE(IsReadableSource(kPorts[7], kOwnClient));  // write only
  EXPECT_FALSE(IsReadableSource(kPorts[8], kOwnClient));  // not exported
  EXPECT_FALSE(IsReadableSource(kPorts[9], kOwnClient));  // this program's own
  EXPECT_FALSE(IsReadableSource({20, 0, "a", "b", SND_SEQ_PORT_CAP_READ}, kOwnClient));
}

}  // namespace
}  // namespace varnelodium
