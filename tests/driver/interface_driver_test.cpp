/*
 * Drives SendCommand, ReadData and DataWaiting against a scripted device and a fake clock, so that
 * byte counts and waiting times can be checked exactly. A test first fills the device's ToHost
 * queue or sets its faults, then makes the call, then compares the result with the bytes written,
 * the reads counted and the time passed. UartModeFlag in the driver state links the calls: a
 * command changes it, and it decides whether a reset waits for an acknowledge and whether bytes
 * read reach the tap.
 */
#include "driver/interface_driver.h"

#include <gtest/gtest.h>

#include <set>

#include "control/program_state.h"
#include "support/fake_clock.h"
#include "support/scripted_device.h"
#include "support/scripted_fixture.h"

namespace varnelodium {
namespace {

using testing::FakeClock;
using testing::ScriptedDevice;

using DriverTest = testing::ScriptedInterfaceTest;

// The set drops duplicates, so two commands sharing a code would bring its size below 50.
TEST(CommandCodes, FiftyDistinctNamedCodes) {
  std::set<int> codes;
  for (const CommandName& command : kCommandNames) {
    codes.insert(command.Code);
    EXPECT_EQ(command.Name.substr(0, 3), "Cmd");
    EXPECT_EQ(CommandNameOf(static_cast<std::uint8_t>(command.Code)), command.Name);
  }
  EXPECT_EQ(codes.size(), 50u);
  EXPECT_EQ(CommandNameOf(0x3F), "CmdUartMode");
  // A code that belongs to no command gives an empty name.
  EXPECT_EQ(CommandNameOf(0x00), "");
}

// The acknowledge wait, by what the interface holds when the command is written.
struct AckCase {
  const char* name;
  int othersBefore;  // bytes other than the acknowledge before it
  bool ackFollows;
  int extraAfter;  // bytes queued after all that
  Int16 expectedResult;
  int expectedTaken;  // data-port reads
  // Bytes still in the device's queue afterwards, which shows that the wait took nothing beyond
  // the acknowledge or the limit.
  std::size_t expectedLeft;
};

void PrintTo(const AckCase& c, std::ostream* out) {
  *out << c.name;
}

// DriverTest already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class AckWait : public DriverTest, public ::testing::WithParamInterface<AckCase> {};

TEST_P(AckWait, TakesBytesUpToTheAcknowledgeOrTheLimit) {
  const AckCase& c = GetParam();
  device.ToHost.assign(c.othersBefore, 0x90);
  if (c.ackFollows) device.ToHost.push_back(AckByte);
  device.ToHost.insert(device.ToHost.end(), c.extraAfter, 0x42);
  Int16 result = 7;
  SendCommand(state.Driver, CmdMidiThruOn, result);
  EXPECT_EQ(result, c.expectedResult);
  EXPECT_EQ(device.DataReads, c.expectedTaken);
  EXPECT_EQ(device.ToHost.size(), c.expectedLeft);
  EXPECT_EQ(device.Written, std::vector<std::uint8_t>{0x89});
}

// The limit is 65535 bytes and the acknowledge counts towards it: after 65534 others it is the
// last byte that can still be found. With 65535 others the wait gives up and leaves the two bytes
// behind them queued.
INSTANTIATE_TEST_SUITE_P(
    Driver, AckWait,
    ::testing::Values(AckCase{"AckFirst", 0, true, 0, True, 1, 0},
                      AckCase{"ThreeOthersThenAck", 3, true, 0, True, 4, 0},
                      AckCase{"LimitMinusOneThenAck", 65534, true, 0, True, 65535, 0},
                      AckCase{"LimitWithoutAckLeavesTheRest", 65535, false, 2, False, 65535, 2},
                      AckCase{"SilentAfterTwoBytes", 2, false, 0, False, 2, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DriverTest, ResetInUartModeWritesOnceAndReadsNothing) {
  device.Replies = {{0x3F, {AckByte}}};
  SendCommand(state.Driver, CmdUartMode, state.AckResult);
  EXPECT_EQ(state.Driver.UartModeFlag, 1);
  EXPECT_EQ(state.AckResult, True);
  // Counted after the switch to UART mode, whose own acknowledge is read from the data port, so
  // that the comparison below sees only reads made by the reset.
  const int readsBefore = device.DataReads;
  device.ToHost = {0x90, 0x3C};  // MIDI bytes queued in UART mode
  Int16 result = 0;
  SendCommand(state.Driver, CmdReset, result);
  EXPECT_EQ(result, True);
  EXPECT_EQ(state.Driver.UartModeFlag, 0);
  EXPECT_EQ(device.DataReads, readsBefore);
  EXPECT_EQ(device.Written, (std::vector<std::uint8_t>{0x3F, 0xFF}));
}

// The counterpart of the reset in UART mode: with the flag clear, the same command does read its
// acknowledge, and only that one byte.
TEST_F(DriverTest, ResetInCommandModeWaitsForTheAcknowledge) {
  device.ToHost = {AckByte};
  Int16 result = 0;
  SendCommand(state.Driver, CmdReset, result);
  EXPECT_EQ(result, True);
  EXPECT_EQ(device.DataReads, 1);
}

TEST_F(DriverTest, BusyInterfaceIsDrainedOnEveryPollUntilItAccepts) {
  device.BusyPolls = 5;
  device.ToHost = {1, 2, 3, 4, 5, AckByte};
  Int16 result = 0;
  SendCommand(state.Driver, CmdBenderOn, result);
  // Five busy polls drop five bytes; the acknowledge is what is left.
  EXPECT_EQ(result, True);
  // Five drained bytes and the acknowledge make six reads. Draining more than one byte per busy
  // poll would swallow the acknowledge and turn the result to False.
  EXPECT_EQ(device.DataReads, 6);
  EXPECT_TRUE(device.ToHost.empty());
}

TEST_F(DriverTest, NothingBehindThePortTimesOutAndYieldsZero) {
  device.Absent = true;
  // Starts as True, so the False expected below has to come from SendCommand.
  Int16 result = True;
  const MonoTime start = clock.Now();
  SendCommand(state.Driver, CmdReset, result);
  EXPECT_EQ(result, False);
  // The command byte is still written once the wait for readiness has run out, and the acknowledge
  // wait follows it, so the two bounds add up in the time checked below.
  EXPECT_EQ(device.Written, std::vector<std::uint8_t>{0xFF});
  const auto waited = clock.Now() - start;
  EXPECT_GE(waited, state.Driver.Bounds.WriteReady + state.Driver.Bounds.AckByte);
  EXPECT_LE(waited, state.Driver.Bounds.WriteReady + state.Driver.Bounds.AckByte +
                        std::chrono::milliseconds(5));
}

// Unlike the acknowledge wait of SendCommand, ReadData treats AckByte as ordinary data and must
// neither skip it nor stop at it.
TEST_F(DriverTest, ReadDataDeliversEveryByteIncludingTheAcknowledgeValue) {
  device.ToHost = {AckByte, 0x15};
  std::uint8_t bytes[2] = {};
  EXPECT_TRUE(ReadData(state.Driver, 2, bytes, std::chrono::milliseconds(100)));
  EXPECT_EQ(bytes[0], AckByte);
  EXPECT_EQ(bytes[1], 0x15);
}

TEST_F(DriverTest, ReadDataWaitsForADelayedByteAndTimesOutOnSilence) {
  device.ToHost = {0x40};
  device.DataDelayPolls = 500;  // more than the busy polls, fewer than the bound allows
  std::uint8_t byte = 0;
  EXPECT_TRUE(ReadData(state.Driver, 1, &byte, std::chrono::seconds(1)));
  EXPECT_EQ(byte, 0x40);
  // Taken after the delayed byte has arrived, so the full second measured here belongs to the
  // silent read alone.
  const MonoTime start = clock.Now();
  EXPECT_FALSE(ReadData(state.Driver, 1, &byte, std::chrono::seconds(1)));
  EXPECT_GE(clock.Now() - start, std::chrono::seconds(1));
}

// The queue is as empty as in the silent case above, but an ended input can bring nothing more, so
// the clock must not move at all.
TEST_F(DriverTest, ReadDataGivesUpAtOnceWhenTheInputHasEnded) {
  device.Ended = true;
  std::uint8_t byte = 0;
  const MonoTime start = clock.Now();
  EXPECT_FALSE(ReadData(state.Driver, 1, &byte, std::chrono::seconds(1)));
  EXPECT_EQ(clock.Now(), start);
}

// Real hardware's MIDI In for --record: each byte read in UART mode, at the time it was read;
// what is read outside UART mode (acknowledges, answers) is not MIDI and is left out.
TEST_F(DriverTest, ReadDataGivesTheBytesOfUartModeToTheTap) {
  struct Taken : MidiInTap {
    void Arrived(std::span<const std::uint8_t> bytes, MonoTime now,
                 std::optional<Duration> at) override {
      // The driver passes no separate time for these bytes; the time of the read comes in now.
      EXPECT_FALSE(at);
      for (const std::uint8_t byte : bytes) Bytes.emplace_back(byte, now);
    }
    std::vector<std::pair<std::uint8_t, MonoTime>> Bytes;
  } tap;
  state.Driver.Tap = &tap;
  device.ToHost = {AckByte, 0x15};
  std::uint8_t bytes[2] = {};
  ASSERT_TRUE(ReadData(state.Driver, 2, bytes, std::chrono::milliseconds(100)));
  EXPECT_TRUE(tap.Bytes.empty());
  // Set directly and not through CmdUartMode, so no acknowledge has to be queued and read first.
  state.Driver.UartModeFlag = 1;
  device.ToHost = {0x90, 0x3C};
  const MonoTime first = clock.Now();
  ASSERT_TRUE(ReadData(state.Driver, 1, bytes, std::chrono::milliseconds(100)));
  clock.Advance(std::chrono::milliseconds(7));
  ASSERT_TRUE(ReadData(state.Driver, 1, bytes, std::chrono::milliseconds(100)));
  // Both bytes were queued together, yet the second is stamped 7 ms later: the time is that of the
  // read, not of the queueing.
  EXPECT_EQ(tap.Bytes, (std::vector<std::pair<std::uint8_t, MonoTime>>{
                           {0x90, first}, {0x3C, first + std::chrono::milliseconds(7)}}));
}

// Asking takes nothing from the queue: two calls cost two status reads and no data read, so the
// waiting byte is still there for ReadData.
TEST_F(DriverTest, DataWaitingIsOneStatusRead) {
  EXPECT_FALSE(DataWaiting(state.Driver));
  device.ToHost = {0x90};
  EXPECT_TRUE(DataWaiting(state.Driver));
  EXPECT_EQ(device.StatusReads, 2);
  EXPECT_EQ(device.DataReads, 0);
}

}  // namespace
}  // namespace varnelodium
