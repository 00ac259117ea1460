// The sequencer input. Without /dev/snd/seq only its clear failure can be tested; the tests on
// real virtual MIDI ports (snd-virmidi) run where the kernel has them, as in the QEMU rig
// (scripts/qemu-midi-test), and are skipped elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "control/input_listing.h"
#include "driver/midi_in/input_list.h"
#include "driver/midi_in/open_source.h"
#include "driver/midi_in/sequencer_client.h"
#include "driver/midi_in/thru.h"

namespace varnelodium {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr const char* kMissingText =
    "the ALSA sequencer is not available: /dev/snd/seq is missing; load snd-seq or use "
    "--midi-in with a device node or file";

bool SequencerDevicePresent() {
  return fs::exists(kSequencerDevice);
}

std::string SequencerOpenFailure(const std::string& input) {
  try {
    MakeSequencerSource(input);
  } catch (const SourceError& error) {
    return error.what();
  }
  return "(opened)";
}

class WithoutSequencer : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (SequencerDevicePresent()) GTEST_SKIP() << "this machine has an ALSA sequencer";
  }
};

TEST_P(WithoutSequencer, EveryFormSaysClearlyThatItIsMissing) {
  const std::string input = GetParam();
  ::testing::internal::CaptureStderr();
  const std::string message = SequencerOpenFailure(input);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // libasound keeps quiet
  EXPECT_EQ(message, "MIDI input " + input + ": " + kMissingText);
}

INSTANTIATE_TEST_SUITE_P(Specs, WithoutSequencer,
                         ::testing::Values("seq", "seq:16:0", "seq:Keystation", "seq:"));

TEST(WithoutSequencerDevice, IsNotAvailableAndOpeningThroughTheInputGivesTheSameText) {
  if (SequencerDevicePresent()) GTEST_SKIP() << "this machine has an ALSA sequencer";
  EXPECT_FALSE(SequencerAvailable());
  SourceOptions options;
  options.Input = "seq";
  try {
    OpenMidiSource(options);
    FAIL() << "opened";
  } catch (const SourceError& error) {
    EXPECT_NE(std::string(error.what()).find(kMissingText), std::string::npos) << error.what();
  }
}

TEST(SequencerSpec, AnythingButSeqFormsIsRefusedBeforeOpening) {
  EXPECT_NE(SequencerOpenFailure("sequencer").find("not a sequencer input"), std::string::npos);
}

// ---- On real virtual MIDI ports ----

// The stream played into the first virtual port, as a sender on a cable would send it: running
// status, real-time bytes (one inside a message), a System Exclusive message long enough to
// come through the kernel in pieces.
Bytes SysexBody() {
  Bytes body;
  for (int k = 0; k < 600; ++k) body.push_back(static_cast<std::uint8_t>(k % 128));
  return body;
}

Bytes WireStream() {
  Bytes stream{0x90, 0x3C, 0x64, 0x3E, 0x64, 0x40, 0x64,  // note ons, running status
               0x80, 0x3C, 0x40, 0x3E, 0x40,              // note offs
               0xB0, 0x07, 0x64, 0x0A, 0x40,              // controllers
               0xC0, 0x05, 0x06,                          // program changes
               0xD0, 0x30, 0xE0, 0x00, 0x40, 0xA0, 0x3C, 0x10, 0xF2, 0x10, 0x20,  // song position
               0xF8, 0xFA, 0xFC, 0xFB,  // clock, start, stop, continue
               0x9F, 0x41, 0xF8, 0x7F,  // a clock inside a note on
               0xF0};
  const Bytes body = SysexBody();
  stream.insert(stream.end(), body.begin(), body.end());
  stream.insert(stream.end(), {0xF7, 0x91, 0x45, 0x64, 0x45, 0x00});
  return stream;
}

// What the sequencer input gives for it: every message with its status byte, the clock that
// came inside the note on before it (the kernel delivers real-time messages as they come).
Bytes ExpectedStream() {
  Bytes stream{0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64, 0x90, 0x40, 0x64, 0x80, 0x3C, 0x40,
               0x80, 0x3E, 0x40, 0xB0, 0x07, 0x64, 0xB0, 0x0A, 0x40, 0xC0, 0x05, 0xC0,
               0x06, 0xD0, 0x30, 0xE0, 0x00, 0x40, 0xA0, 0x3C, 0x10, 0xF2, 0x10, 0x20,
               0xF8, 0xFA, 0xFC, 0xFB, 0xF8, 0x9F, 0x41, 0x7F, 0xF0};
  const Bytes body = SysexBody();
  stream.insert(stream.end(), body.begin(), body.end());
  stream.insert(stream.end(), {0xF7, 0x91, 0x45, 0x64, 0x91, 0x45, 0x00});
  return stream;
}

// Reads until `want` bytes have come or a loose limit passes, waiting only as the source's
// NextWake says (so that bytes it holds back without telling would be missed), then a little
// longer to see that nothing more comes.
Bytes ReadFrom(MidiSource& source, std::size_t want, std::size_t chunk, Duration limit = 5s) {
  Bytes got;
  Bytes buffer(chunk);
  const auto deadline = MonoClock::now() + limit;
  auto quietUntil = MonoTime::max();
  while (MonoClock::now() < std::min(deadline, quietUntil)) {
    const MonoTime now = MonoClock::now();
    const WakeHint hint = source.NextWake(now);
    if (!hint.Due || *hint.Due > now) {
      pollfd descriptor{hint.Descriptor, POLLIN, 0};
      ::poll(&descriptor, 1, 20);
    }
    const std::size_t count = source.Read(buffer, MonoClock::now());
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    if (got.size() >= want && quietUntil == MonoTime::max()) quietUntil = MonoClock::now() + 200ms;
  }
  return got;
}

// The virtual ports are shared by every process on the machine: one test at a time uses them.
class VirtualPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SequencerDevicePresent() || !fs::exists(kWriteNode)) {
      GTEST_SKIP() << "needs the ALSA sequencer and the virtual MIDI ports of snd-virmidi, as "
                      "scripts/qemu-midi-test gives them";
    }
    lock_ = ::open("/tmp/varnelodium-virmidi.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(lock_, 0);
    ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
    snd_seq_t* helper = nullptr;
    ASSERT_EQ(snd_seq_open(&helper, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    helper_.reset(helper);
    snd_seq_set_client_name(helper, "Varnelodium test helper");
    for (const SequencerPort& port : ListSequencerPorts(helper)) {
      if (port.ClientName == "Virtual Raw MIDI 0-0") virtualPort_ = port;
    }
    ASSERT_NE(virtualPort_.Client, 0) << "no client \"Virtual Raw MIDI 0-0\"";
  }
  void TearDown() override {
    if (lock_ >= 0) ::close(lock_);
  }

  // Writes to the virtual port's raw node at about the MIDI wire rate, from another thread.
  std::thread PlayIntoVirtualPort(Bytes bytes) const {
    return std::thread([bytes = std::move(bytes)] {
      const int node = ::open(kWriteNode, O_WRONLY | O_CLOEXEC);
      if (node < 0) return;
      for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::size_t count = std::min<std::size_t>(16, bytes.size() - at);
        if (::write(node, bytes.data() + at, count) != static_cast<ssize_t>(count)) break;
        std::this_thread::sleep_for(5ms);
      }
      ::close(node);
    });
  }

  // This program's own port, made by a source opened with plain "seq".
  SequencerPort OwnPort() const {
    SequencerPort own;
    for (const SequencerPort& port : ListSequencerPorts(helper_.get())) {
      if (port.ClientName == kSequencerClientName) own = port;
    }
    return own;
  }

  int HelperPort(unsigned capability) const {
    return snd_seq_create_simple_port(helper_.get(), "helper", capability,
                                      SND_SEQ_PORT_TYPE_MIDI_GENERIC);
  }

  // True when the sequencer took the event.
  bool SendDirect(int port, const SequencerPort& to, snd_seq_event_t event) const {
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(port));
    snd_seq_ev_set_dest(&event, static_cast<unsigned char>(to.Client),
                        static_cast<unsigned char>(to.Port));
    snd_seq_ev_set_direct(&event);
    return snd_seq_event_output_direct(helper_.get(), &event) >= 0;
  }

  static constexpr const char* kWriteNode = "/dev/snd/midiC0D0";
  int lock_ = -1;
  SequencerHandle helper_;
  SequencerPort virtualPort_;
};

struct StreamCase {
  const char* name;
  std::size_t chunk;  // bytes asked for per read
};

void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.name;
}

class VirtualPortStream : public VirtualPorts, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(VirtualPortStream, ArrivesWithEveryStatusByteAndTheSysexWhole) {
  const std::unique_ptr<MidiSource> source = MakeSequencerSource("seq:" + virtualPort_.Address());
  EXPECT_TRUE(source->Live());
  EXPECT_FALSE(source->Ended());
  EXPECT_NE(source->Describe().find("subscribed to " + virtualPort_.Address()), std::string::npos)
      << source->Describe();
  std::thread player = PlayIntoVirtualPort(WireStream());
  const Bytes got = ReadFrom(*source, ExpectedStream().size(), GetParam().chunk);
  player.join();
  EXPECT_EQ(got, ExpectedStream());
  EXPECT_EQ(source->Lost(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Reads, VirtualPortStream,
                         ::testing::Values(StreamCase{"Large", 4096}, StreamCase{"Tiny", 5},
                                           StreamCase{"OneByte", 1}),
                         [](const auto& c) { return c.param.name; });

TEST_F(VirtualPorts, NamesAreMatchedWithoutCase) {
  for (const std::string input : {"seq:virtual raw midi 0-0", "seq:VIRMIDI 0-0",
                                  "seq:Virtual Raw MIDI 0-0:0", "seq:virtual raw midi 0-0"}) {
    const std::unique_ptr<MidiSource> source = MakeSequencerSource(input);
    EXPECT_NE(source->Describe().find("subscribed to " + virtualPort_.Address()), std::string::npos)
        << input << ": " << source->Describe();
    EXPECT_EQ(source->WaitingPort(), "") << input;
    std::thread player = PlayIntoVirtualPort({0x92, 0x30, 0x31});
    EXPECT_EQ(ReadFrom(*source, 3, 64), (Bytes{0x92, 0x30, 0x31})) << input;
    player.join();
  }
}

TEST_F(VirtualPorts, PlainSeqWaitsForOthersToConnect) {
  const std::unique_ptr<MidiSource> source = MakeSequencerSource("seq");
  EXPECT_NE(source->Describe().find("for other programs to connect to"), std::string::npos);
  const SequencerPort own = OwnPort();
  ASSERT_NE(own.Client, 0);
  EXPECT_EQ(source->WaitingPort(), own.Address());
  EXPECT_EQ(own.PortName, kSequencerClientName);
  constexpr unsigned kOwnCapability = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  EXPECT_EQ(own.Capability & kOwnCapability, kOwnCapability);
  EXPECT_EQ(own.Capability & SND_SEQ_PORT_CAP_READ, 0u);

  const int port = HelperPort(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
  ASSERT_GE(port, 0);
  ASSERT_EQ(snd_seq_connect_to(helper_.get(), port, own.Client, own.Port), 0);
  snd_seq_event_t event{};
  snd_seq_ev_set_controller(&event, 3, 64, 127);
  snd_seq_ev_set_source(&event, static_cast<unsigned char>(port));
  snd_seq_ev_set_subs(&event);
  snd_seq_ev_set_direct(&event);
  ASSERT_GE(snd_seq_event_output_direct(helper_.get(), &event), 0);
  EXPECT_EQ(ReadFrom(*source, 3, 64), (Bytes{0xB3, 64, 127}));
}

TEST_F(VirtualPorts, AnOverrunOfTheKernelPoolIsCounted) {
  const std::unique_ptr<MidiSource> source = MakeSequencerSource("seq");
  const SequencerPort own = OwnPort();
  const int port = HelperPort(SND_SEQ_PORT_CAP_READ);
  ASSERT_GE(port, 0);
  // More events than the kernel keeps for a client that does not read: those that do not fit
  // are refused to the sender and counted as an overrun for the receiver.
  constexpr int kEvents = 5000;
  int refused = 0;
  for (int k = 0; k < kEvents; ++k) {
    snd_seq_event_t event{};
    snd_seq_ev_set_noteon(&event, 0, static_cast<unsigned char>(k % 128), 1);
    if (!SendDirect(port, own, event)) ++refused;
  }
  ASSERT_GT(refused, 0) << "the kernel kept every event";
  // On an overrun the kernel empties the client's queue: whatever comes is whole messages.
  const Bytes got = ReadFrom(*source, std::size_t{3} * kEvents, 4096, 300ms);
  EXPECT_GE(source->Lost(), 1u);
  EXPECT_LT(got.size(), 3u * kEvents);
  EXPECT_EQ(got.size() % 3, 0u);
  EXPECT_NE(source->TakeNotice().find("overran"), std::string::npos);
  EXPECT_EQ(source->TakeNotice(), "");
  // And the input goes on.
  snd_seq_event_t event{};
  snd_seq_ev_set_controller(&event, 0, 1, 2);
  ASSERT_TRUE(SendDirect(port, own, event));
  EXPECT_EQ(ReadFrom(*source, 3, 64), (Bytes{0xB0, 1, 2}));
}

TEST_F(VirtualPorts, ASystemExclusiveMessageSentWholeArrivesWhole) {
  // Larger than libasound's usual read: the input must not stall on it.
  const std::unique_ptr<MidiSource> source = MakeSequencerSource("seq");
  const SequencerPort own = OwnPort();
  ASSERT_EQ(snd_seq_set_client_pool_output(helper_.get(), 2000), 0);
  const int port = HelperPort(SND_SEQ_PORT_CAP_READ);
  ASSERT_GE(port, 0);
  Bytes message(20000, 0x11);
  message.front() = 0xF0;
  message.back() = 0xF7;
  snd_seq_event_t event{};
  snd_seq_ev_set_sysex(&event, static_cast<unsigned>(message.size()), message.data());
  ASSERT_TRUE(SendDirect(port, own, event));
  EXPECT_EQ(ReadFrom(*source, message.size(), 4096), message);
  EXPECT_EQ(source->Lost(), 0u);
}

TEST_F(VirtualPorts, AWriteOnlyPortRefusesTheSubscription) {
  const int port = HelperPort(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
  ASSERT_GE(port, 0);
  const std::string address =
      std::to_string(snd_seq_client_id(helper_.get())) + ":" + std::to_string(port);
  const std::string message = SequencerOpenFailure("seq:" + address);
  EXPECT_NE(message.find("refused the subscription to " + address), std::string::npos) << message;
}

TEST_F(VirtualPorts, AnUnknownPortNamesWhatExists) {
  const std::string message = SequencerOpenFailure("seq:No Such Keyboard");
  EXPECT_NE(message.find("\"No Such Keyboard\""), std::string::npos) << message;
  EXPECT_NE(message.find(virtualPort_.Address() + " (Virtual Raw MIDI 0-0: VirMIDI 0-0)"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("--list"), std::string::npos) << message;
  EXPECT_NE(SequencerOpenFailure("seq:99:0").find("no sequencer port 99:0"), std::string::npos);
}

// Reads until the source has a notice for the user, or five seconds have gone.
std::string NoticeFrom(MidiSource& source) {
  Bytes buffer(64);
  const auto deadline = MonoClock::now() + 5s;
  while (MonoClock::now() < deadline) {
    std::string notice = source.TakeNotice();
    if (!notice.empty()) return notice;
    const WakeHint hint = source.NextWake(MonoClock::now());
    pollfd descriptor{hint.Descriptor, POLLIN, 0};
    ::poll(&descriptor, 1, 20);
    source.Read(buffer, MonoClock::now());
  }
  return "(no notice)";
}

TEST_F(VirtualPorts, APortThatGoesAwayIsSubscribedAgainWhenItComesBack) {
  constexpr unsigned kReadableCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  int port = HelperPort(kReadableCaps);
  ASSERT_GE(port, 0);
  const std::string client = std::to_string(snd_seq_client_id(helper_.get()));
  const std::unique_ptr<MidiSource> source =
      MakeSequencerSource("seq:" + client + ":" + std::to_string(port));
  const auto send = [this](int from, unsigned value) {
    snd_seq_event_t event{};
    snd_seq_ev_set_controller(&event, 0, 7, value);
    snd_seq_ev_set_source(&event, static_cast<unsigned char>(from));
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    return snd_seq_event_output_direct(helper_.get(), &event) >= 0;
  };
  ASSERT_TRUE(send(port, 1));
  EXPECT_EQ(ReadFrom(*source, 3, 64), (Bytes{0xB0, 7, 1}));
  ASSERT_EQ(snd_seq_delete_simple_port(helper_.get(), port), 0);
  EXPECT_EQ(NoticeFrom(*source), "MIDI input seq:" + client + ":" + std::to_string(port) +
                                     " Varnelodium test helper unplugged; waiting for it to "
                                     "come back");
  port = HelperPort(kReadableCaps);
  ASSERT_GE(port, 0);
  EXPECT_EQ(NoticeFrom(*source), "MIDI input seq:" + client + ":" + std::to_string(port) +
                                     " Varnelodium test helper "
                                     "is back");
  ASSERT_TRUE(send(port, 2));
  EXPECT_EQ(ReadFrom(*source, 3, 64), (Bytes{0xB0, 7, 2}));
}

// The value of the next controller event that reaches the helper within five seconds, or -1.
int NextControllerValue(snd_seq_t* helper) {
  const auto deadline = MonoClock::now() + 5s;
  while (MonoClock::now() < deadline) {
    snd_seq_event_t* event = nullptr;
    if (snd_seq_event_input_pending(helper, 1) > 0 && snd_seq_event_input(helper, &event) >= 0 &&
        event != nullptr) {
      if (event->type == SND_SEQ_EVENT_CONTROLLER) return event->data.control.value;
      continue;
    }
    pollfd descriptor{};
    snd_seq_poll_descriptors(helper, &descriptor, 1, POLLIN);
    ::poll(&descriptor, 1, 100);
  }
  return -1;
}

TEST_F(VirtualPorts, AThruPortThatGoesAwayIsConnectedToAgainWhenItComesBack) {
  constexpr unsigned kThruWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  int port = HelperPort(kThruWritable);
  ASSERT_GE(port, 0);
  const std::string client = std::to_string(snd_seq_client_id(helper_.get()));
  const std::unique_ptr<ThruOutput> thru =
      OpenThruOutput("seq:" + client + ":" + std::to_string(port));
  thru->Send(Bytes{0xB0, 7, 1});
  EXPECT_EQ(NextControllerValue(helper_.get()), 1);

  ASSERT_EQ(snd_seq_delete_simple_port(helper_.get(), port), 0);
  thru->Service(MonoClock::now());
  thru->Send(Bytes{0xB0, 7});  // cut off by the port going
  EXPECT_EQ(thru->TakeNotice(), "MIDI thru seq:" + client + ":" + std::to_string(port) +
                                    " Varnelodium test helper unplugged; waiting for it to "
                                    "come back");
  port = HelperPort(kThruWritable);
  ASSERT_GE(port, 0);
  std::string notice;
  const auto deadline = MonoClock::now() + 5s;
  while (notice.empty() && MonoClock::now() < deadline) {
    // Waits for the time the thru looks again, as the program's wait does.
    const std::optional<MonoTime> due = thru->Due();
    ASSERT_TRUE(due);
    if (*due > MonoClock::now()) {
      ::poll(nullptr, 0,
             static_cast<int>(
                 std::chrono::ceil<std::chrono::milliseconds>(*due - MonoClock::now()).count()));
    }
    thru->Service(MonoClock::now());
    notice = thru->TakeNotice();
  }
  EXPECT_EQ(notice, "MIDI thru seq:" + client + ":" + std::to_string(port) +
                        " Varnelodium test helper is back");
  // The rest of the cut message goes nowhere; the stream starts again at its next status.
  thru->Send(Bytes{2});
  thru->Send(Bytes{0xB0, 7, 3, 7, 4});
  EXPECT_EQ(NextControllerValue(helper_.get()), 3);
  EXPECT_EQ(NextControllerValue(helper_.get()), 4);
}

// A synthesizer's port can only be written to: by its name, bare or after seq:, it is the one;
// a name that fits no port is answered with the ports that can be written to.
TEST_F(VirtualPorts, AThruPortIsFoundByTheNameOfAPortThatCanOnlyBeWritten) {
  ASSERT_GE(HelperPort(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE), 0);
  int value = 10;
  for (const std::string name : {"Varnelodium test helper", "seq:Varnelodium test helper"}) {
    const std::unique_ptr<ThruOutput> thru = OpenThruOutput(name);
    thru->Send(Bytes{0xB0, 7, static_cast<std::uint8_t>(++value)});
    EXPECT_EQ(NextControllerValue(helper_.get()), value) << name;
  }
  try {
    OpenThruOutput("seq:No Such Synth");
    FAIL();
  } catch (const SourceError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("the writable ports are "), std::string::npos) << text;
    EXPECT_NE(text.find("(Varnelodium test helper: helper)"), std::string::npos) << text;
  }
}

// The program's own sequencer input, by its name or its address, would hand back what it passes
// on without end: refused.
TEST_F(VirtualPorts, AThruToTheProgramsOwnInputIsRefused) {
  const std::unique_ptr<MidiSource> source = MakeSequencerSource("seq");
  const SequencerPort own = OwnPort();
  ASSERT_NE(own.Client, 0);
  for (const std::string& value : {std::string("seq:") + kSequencerClientName,
                                   std::string(kSequencerClientName), "seq:" + own.Address()}) {
    try {
      OpenThruOutput(value);
      ADD_FAILURE() << value << " was opened";
    } catch (const ThruLoopError& error) {
      EXPECT_NE(std::string(error.what()).find("is this program's own MIDI input"),
                std::string::npos)
          << error.what();
    }
  }
}

TEST_F(VirtualPorts, AreListedWithTheirValues) {
  EXPECT_TRUE(SequencerAvailable());
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  EXPECT_EQ(ListMidiInputs(out), 0);
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  // Each line is the value, blanks, the direction, blanks, and the name.
  const auto entryOf = [&](const std::string& value) {
    const std::size_t at = printed.find("\n  " + value + " ");
    if (at == std::string::npos) return std::string("(not listed)");
    const std::size_t end = printed.find('\n', at + 1);
    const std::string line = printed.substr(at + 3 + value.size(), end - at - 3 - value.size());
    return line.substr(line.find_first_not_of(' '));
  };
  const auto nameOf = [&](const std::string& value) {
    const std::string entry = entryOf(value);
    const std::size_t blank = entry.find("  ");
    return blank == std::string::npos ? entry : entry.substr(entry.find_first_not_of(' ', blank));
  };
  // The card's two devices, each with the 16 subdevices that snd-virmidi makes by default and the
  // name the kernel gives them, in the first line of their /proc file; amidi -l shows the same.
  for (const std::string device : {"0", "1"}) {
    std::string port;
    std::getline(std::ifstream("/proc/asound/card0/midi" + device), port);
    EXPECT_EQ(entryOf("hw:0," + device), "IO  VirMIDI: " + port + " (16 subdevices)") << printed;
  }
  EXPECT_EQ(printed.find("/dev/snd/midiC"), std::string::npos) << printed;
  EXPECT_EQ(entryOf("seq:" + virtualPort_.Address()), "IO  Virtual Raw MIDI 0-0: VirMIDI 0-0")
      << printed;
  EXPECT_EQ(nameOf("seq").rfind("a port of this program's own", 0), 0u) << printed;
  EXPECT_EQ(printed.find("Varnelodium test helper"), std::string::npos) << printed;  // no READ
  EXPECT_EQ(printed.find("System"), std::string::npos) << printed;
}

}  // namespace
}  // namespace varnelodium
