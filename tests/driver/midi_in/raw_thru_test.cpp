#include "driver/midi_in/raw_thru.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <ostream>
#include <vector>

#include "driver/emulation/memory_source.h"
#include "driver/midi_in/thru.h"
#include "driver/midi_in/thru_restart.h"

namespace varnelodium {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct RestartCase {
  const char* Name;
  Bytes Before;  // what went by while the port was away
  Bytes After;   // what comes once it is back
  Bytes Passed;
};

void PrintTo(const RestartCase& c, std::ostream* out) {
  *out << c.Name;
}

class ThruRestarts : public ::testing::TestWithParam<RestartCase> {};

// Whole, and a byte at a time: a message's beginning may come in a later read.
TEST_P(ThruRestarts, AtTheBeginningOfAMessage) {
  const RestartCase& c = GetParam();
  for (const bool byByte : {false, true}) {
    SCOPED_TRACE(byByte ? "a byte at a time" : "whole");
    ThruRestart restart;
    restart.Follow(c.Before);
    restart.Restart();
    Bytes passed;
    Bytes piece;
    std::size_t heldBack = 0;
    if (byByte) {
      for (std::size_t k = 0; k < c.After.size(); ++k) {
        heldBack += restart.Pass(std::span(c.After).subspan(k, 1), piece);
        passed.insert(passed.end(), piece.begin(), piece.end());
      }
    } else {
      heldBack = restart.Pass(c.After, passed);
    }
    EXPECT_EQ(passed, c.Passed);
    // Of what came, all but what was held back went on; a status put back is not of it.
    const std::size_t putBack = passed.size() + heldBack - c.After.size();
    EXPECT_LE(putBack, 1U);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThruRestarts,
    ::testing::Values(
        RestartCase{"AStatusByteBeginsAtOnce", {}, {0x80, 0x3C, 0x40}, {0x80, 0x3C, 0x40}},
        RestartCase{"RunningStatusIsPutBack", {0x90, 0x3C, 0x64}, {0x3E, 0x64}, {0x90, 0x3E, 0x64}},
        RestartCase{
            "TheRestOfACutNoteIsDropped", {0x90, 0x3C}, {0x64, 0x3E, 0x64}, {0x90, 0x3E, 0x64}},
        RestartCase{"ACutRunningStatusNoteIsDropped",
                    {0x93, 0x41, 0x7F, 0x41},
                    {0x00, 0x42, 0x7F, 0x43, 0x7F},
                    {0x93, 0x42, 0x7F, 0x43, 0x7F}},
        RestartCase{"ACutSysExIsNotResumed",
                    {0xF0, 0x43, 0x10},
                    {0x4C, 0x00, 0xF7, 0x92, 0x40, 0x64},
                    {0x92, 0x40, 0x64}},
        RestartCase{"RealTimeInsideACutMessagePasses",
                    {0xF0, 0x43},
                    {0x10, 0xF8, 0xF7, 0xFE, 0xC0, 0x05},
                    {0xF8, 0xFE, 0xC0, 0x05}},
        RestartCase{"SystemCommonLeavesNoRunningStatus",
                    {0x90, 0x3C, 0x64, 0xF3, 0x05},
                    {0x3C, 0x64, 0xB0, 0x07, 0x64},
                    {0xB0, 0x07, 0x64}},
        RestartCase{"ACutSongPositionIsDropped",
                    {0xF2, 0x10},
                    {0x20, 0xF6, 0x90, 0x3C, 0x64},
                    {0xF6, 0x90, 0x3C, 0x64}},
        RestartCase{"OnceBegunEverythingPasses",
                    {0x90, 0x3C, 0x64},
                    {0x3E, 0x64, 0x40, 0x64, 0xF0, 0x01, 0xF7, 0x3C},
                    {0x90, 0x3E, 0x64, 0x40, 0x64, 0xF0, 0x01, 0xF7, 0x3C}}),
    [](const ::testing::TestParamInfo<RestartCase>& caseInfo) { return caseInfo.param.Name; });

// The raw ports of a machine whose cards come and go: what each card's device was sent.
struct FakeCardMachine {
  std::vector<SoundCard> Cards;
  std::map<int, Bytes> Received;
  long Failure = 0;  // what a write gives when nonzero
  bool OpenFails = false;
  int Opens = 0;
  int Lookups = 0;
};

class FakeRawPort final : public RawOutputPort {
 public:
  FakeRawPort(FakeCardMachine& machine, int card) : machine_(machine), card_(card) {}
  long Write(std::span<const std::uint8_t> bytes) override {
    if (machine_.Failure != 0) return machine_.Failure;
    Bytes& received = machine_.Received[card_];
    received.insert(received.end(), bytes.begin(), bytes.end());
    return static_cast<long>(bytes.size());
  }

 private:
  FakeCardMachine& machine_;
  int card_;
};

class FakeRawCards final : public RawOutputCards {
 public:
  explicit FakeRawCards(FakeCardMachine& machine) : machine_(machine) {}
  std::vector<SoundCard> Cards() override {
    ++machine_.Lookups;
    return machine_.Cards;
  }
  std::unique_ptr<RawOutputPort> Open(int number) override {
    ++machine_.Opens;
    if (machine_.OpenFails) return nullptr;
    return std::make_unique<FakeRawPort>(machine_, number);
  }

 private:
  FakeCardMachine& machine_;
};

SoundCard UsbCard(int number, const char* id, const char* socket) {
  return {.Number = number,
          .Id = id,
          .Name = "UM-ONE",
          .LongName = std::string("Roland UM-ONE at usb-0000:00:14.0-") + socket + ", full speed"};
}

class RawThruTest : public ::testing::Test {
 protected:
  RawThruTest() {
    machine_.Cards = {UsbCard(1, "UMONE", "2"), UsbCard(2, "UMONE_1", "3")};
    thru_ = std::make_unique<RawThru>("hw:1,0", machine_.Cards[0],
                                      std::make_unique<FakeRawPort>(machine_, 1),
                                      std::make_unique<FakeRawCards>(machine_));
    thru_->Service(start_);
  }
  void Send(const Bytes& bytes) { thru_->Send(bytes); }
  // Pulls card 1 out: the next write fails as libasound's does for a disconnected card.
  void Unplug() {
    machine_.Failure = -ENODEV;
    Send({0x90, 0x3C});
    machine_.Failure = 0;
    machine_.Cards = {UsbCard(2, "UMONE_1", "3")};
  }

  FakeCardMachine machine_;
  std::unique_ptr<RawThru> thru_;
  const MonoTime start_ = MonoTime{} + std::chrono::seconds(100);
};

TEST_F(RawThruTest, AnUnpluggedPortIsLookedForAtIntervalsAndTakenOnItsOwnCard) {
  Send({0x90, 0x3C, 0x64});
  EXPECT_EQ(machine_.Received[1], (Bytes{0x90, 0x3C, 0x64}));
  EXPECT_FALSE(thru_->Due());

  Unplug();
  EXPECT_EQ(thru_->TakeNotice(), "MIDI thru hw:1,0 unplugged; waiting for it to come back");
  EXPECT_EQ(thru_->TakeNotice(), "");
  ASSERT_TRUE(thru_->Due());
  EXPECT_EQ(*thru_->Due(), start_ + kCardLookInterval);
  const int lookups = machine_.Lookups;

  // Away: what comes is dropped, and nothing is looked for before it is time.
  Send({0x64, 0x3E});
  thru_->Service(start_ + kCardLookInterval / 2);
  EXPECT_EQ(machine_.Lookups, lookups);
  EXPECT_EQ(thru_->Dropped(), 4U);

  // Not back yet: looked for again an interval later. The twin that stayed is not it.
  thru_->Service(start_ + kCardLookInterval);
  EXPECT_EQ(machine_.Lookups, lookups + 1);
  EXPECT_EQ(machine_.Opens, 0);
  EXPECT_EQ(*thru_->Due(), start_ + 2 * kCardLookInterval);

  // Back as card 3: opened there, and the stream starts again at a message's beginning.
  machine_.Cards = {UsbCard(2, "UMONE_1", "3"), UsbCard(3, "UMONE", "2")};
  thru_->Service(start_ + 2 * kCardLookInterval);
  EXPECT_EQ(machine_.Opens, 1);
  EXPECT_EQ(thru_->TakeNotice(), "MIDI thru hw:1,0 is back");
  EXPECT_FALSE(thru_->Due());
  Send({0x64, 0x40, 0x64});
  Send({0xF8, 0x80, 0x40, 0x40});
  EXPECT_EQ(machine_.Received[3], (Bytes{0x90, 0x40, 0x64, 0xF8, 0x80, 0x40, 0x40}));
  EXPECT_EQ(machine_.Received.count(2), 0U);
  EXPECT_EQ(thru_->Dropped(), 5U);

  // And a second unplug of the card in its new place is seen as well.
  Unplug();
  EXPECT_EQ(thru_->TakeNotice(), "MIDI thru hw:1,0 unplugged; waiting for it to come back");
}

TEST_F(RawThruTest, ACardThatCannotBeOpenedYetIsTriedAgain) {
  Unplug();
  machine_.Cards.push_back(UsbCard(1, "UMONE", "2"));
  machine_.OpenFails = true;
  thru_->Service(start_ + kCardLookInterval);
  EXPECT_EQ(machine_.Opens, 1);
  EXPECT_TRUE(thru_->Due());
  EXPECT_EQ(thru_->TakeNotice(), "MIDI thru hw:1,0 unplugged; waiting for it to come back");
  EXPECT_EQ(thru_->TakeNotice(), "");
  machine_.OpenFails = false;
  thru_->Service(start_ + 2 * kCardLookInterval);
  EXPECT_EQ(thru_->TakeNotice(), "MIDI thru hw:1,0 is back");
  Send({0xC0, 0x05});
  EXPECT_EQ(machine_.Received[1], (Bytes{0xC0, 0x05}));
}

TEST_F(RawThruTest, AFullPortDropsWithoutAnUnplug) {
  for (const long error : {-EAGAIN, -EINTR}) {
    machine_.Failure = error;
    Send({0x90, 0x3C, 0x64});
  }
  machine_.Failure = 0;
  EXPECT_EQ(thru_->Dropped(), 6U);
  EXPECT_EQ(thru_->TakeNotice(), "");
  EXPECT_FALSE(thru_->Due());
  Send({0x3E, 0x64});  // no restart: running status goes on as it is
  EXPECT_EQ(machine_.Received[1], (Bytes{0x3E, 0x64}));
}

TEST(CardGoneErrors, AreTheOnesOfADisconnectedCard) {
  for (const int error : {ENODEV, EIO, ENXIO, EBADFD}) EXPECT_TRUE(CardGone(-error)) << error;
  for (const int error : {EAGAIN, EINTR, ENOMEM}) EXPECT_FALSE(CardGone(-error)) << error;
}

// Through the input's thru: the interval's wake, and the notices, reach whoever waits on it.
TEST(ThruSourceWithAReturningPort, WakesForTheLookAndPassesItsNotices) {
  FakeCardMachine machine;
  machine.Cards = {UsbCard(1, "UMONE", "2")};
  std::vector<std::unique_ptr<ThruOutput>> outputs;
  outputs.push_back(std::make_unique<RawThru>("hw:1,0", machine.Cards[0],
                                              std::make_unique<FakeRawPort>(machine, 1),
                                              std::make_unique<FakeRawCards>(machine)));
  auto ports = std::make_shared<ThruPorts>(std::move(outputs));
  auto memory = std::make_unique<MemorySource>(
      Bytes{}, MemorySourceOptions{.EndWhenDrained = false, .Live = true});
  MemorySource& input = *memory;
  const std::unique_ptr<MidiSource> source = WithThru(std::move(memory), ports);
  const MonoTime start = MonoTime{} + std::chrono::seconds(5);
  std::uint8_t buffer[64];

  EXPECT_FALSE(source->NextWake(start).Due);
  machine.Failure = -ENXIO;
  const Bytes first{0x90, 0x3C, 0x64};
  input.Add(first, start);
  EXPECT_EQ(source->Read(buffer, start), 3U);
  machine.Cards.clear();
  EXPECT_EQ(source->TakeNotice(), "MIDI thru hw:1,0 unplugged; waiting for it to come back");
  const WakeHint waiting = source->NextWake(start);
  ASSERT_TRUE(waiting.Due);
  EXPECT_EQ(*waiting.Due, start + kCardLookInterval);

  machine.Failure = 0;
  machine.Cards = {UsbCard(4, "UMONE", "2")};
  EXPECT_FALSE(source->NextWake(start + kCardLookInterval).Due);
  EXPECT_EQ(source->TakeNotice(), "MIDI thru hw:1,0 is back");
  const Bytes second{0x3E, 0x64};
  input.Add(second, start + kCardLookInterval);
  EXPECT_EQ(source->Read(buffer, start + kCardLookInterval), 2U);
  EXPECT_EQ(machine.Received[4], (Bytes{0x90, 0x3E, 0x64}));
}

// A port whose descriptor is the write end of a real pipe: once the reader closes it, the
// descriptor polls as an error, as a disconnected card's port does.
class PipePort final : public RawOutputPort {
 public:
  explicit PipePort(int descriptor) : descriptor_(descriptor) {}
  ~PipePort() override { ::close(descriptor_); }
  PipePort(const PipePort&) = delete;
  PipePort& operator=(const PipePort&) = delete;
  long Write(std::span<const std::uint8_t> bytes) override {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    return written < 0 ? -errno : static_cast<long>(written);
  }
  int Descriptor() const override { return descriptor_; }
  bool Gone() override {
    pollfd entry{descriptor_, 0, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLERR) != 0;
  }

 private:
  int descriptor_;
};

// An unplug is seen when it happens, not at the next byte: the wait's descriptor signals.
TEST(ThruSourceWithAReturningPort, SeesTheUnplugWithoutAWrite) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  FakeCardMachine machine;
  machine.Cards = {UsbCard(1, "UMONE", "2")};
  std::vector<std::unique_ptr<ThruOutput>> outputs;
  outputs.push_back(std::make_unique<RawThru>("hw:1,0", machine.Cards[0],
                                              std::make_unique<PipePort>(ends[1]),
                                              std::make_unique<FakeRawCards>(machine)));
  const std::unique_ptr<MidiSource> source =
      WithThru(std::make_unique<MemorySource>(
                   Bytes{}, MemorySourceOptions{.EndWhenDrained = false, .Live = true}),
               std::make_shared<ThruPorts>(std::move(outputs)));
  const MonoTime start = MonoTime{} + std::chrono::seconds(5);
  WakeHint hint = source->NextWake(start);
  ASSERT_GE(hint.Descriptor, 0);
  pollfd wait{hint.Descriptor, POLLIN, 0};
  EXPECT_EQ(::poll(&wait, 1, 0), 0);  // nothing to wake for while the port is there

  machine.Cards.clear();
  ::close(ends[0]);
  EXPECT_EQ(::poll(&wait, 1, 5000), 1);
  hint = source->NextWake(start);
  EXPECT_EQ(source->TakeNotice(), "MIDI thru hw:1,0 unplugged; waiting for it to come back");
  ASSERT_TRUE(hint.Due);
  EXPECT_EQ(*hint.Due, start + kCardLookInterval);
  EXPECT_EQ(::poll(&wait, 1, 0), 0);  // and the closed port no longer wakes the wait
}

}  // namespace
}  // namespace varnelodium
