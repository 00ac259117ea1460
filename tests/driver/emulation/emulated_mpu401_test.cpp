#include "driver/emulation/emulated_mpu401.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "control/program_state.h"
#include "driver/emulation/memory_source.h"
#include "driver/version_query.h"
#include "support/fake_clock.h"
#include "support/wiring.h"

namespace varnelodium {
namespace {

using testing::FakeClock;
using Bytes = std::vector<std::uint8_t>;

// The model alone: what one command does, by behaviour and mode.
struct ModelCase {
  const char* name;
  EmulatedBehaviour behaviour;
  bool inUart;  // the model is in UART mode with one received byte (0x42) still queued
  std::uint8_t command;
  Bytes queued;  // what the host then finds, in order
  ModeChange change;
};

void PrintTo(const ModelCase& c, std::ostream* out) {
  *out << c.name;
}

Bytes Drain(Mpu401Model& model) {
  Bytes bytes;
  while ((model.Status() & kDataReadyMask) == 0) bytes.push_back(model.TakeByte());
  return bytes;
}

class ModelCommands : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelCommands, QueueAndModeAfterTheCommand) {
  const ModelCase& c = GetParam();
  Mpu401Model model(c.behaviour);
  if (c.inUart) {
    model.Command(CmdUartMode);
    ASSERT_EQ(Drain(model), Bytes{AckByte});
    const Bytes received{0x42};
    ASSERT_EQ(model.Receive(received), 0u);
  }
  EXPECT_EQ(model.Command(c.command), c.change);
  const bool uartAfter =
      c.change == ModeChange::EnteredUart || (c.inUart && c.change != ModeChange::LeftUart);
  EXPECT_EQ(model.InUartMode(), uartAfter);
  EXPECT_EQ(Drain(model), c.queued);
}

constexpr auto kFull = EmulatedBehaviour::Intelligent;
constexpr auto kClone = EmulatedBehaviour::UartOnlyClone;
constexpr auto kNone = ModeChange::None;

INSTANTIATE_TEST_SUITE_P(
    Emulation, ModelCommands,
    ::testing::Values(
        ModelCase{"FullReset", kFull, false, 0xFF, {0xFE}, kNone},
        ModelCase{"FullUartMode", kFull, false, 0x3F, {0xFE}, ModeChange::EnteredUart},
        ModelCase{"FullVersion", kFull, false, 0xAC, {0xFE, 0x15}, kNone},
        ModelCase{"FullRevision", kFull, false, 0xAD, {0xFE, 0x01}, kNone},
        ModelCase{"FullTempo", kFull, false, 0xAF, {0xFE, 100}, kNone},
        ModelCase{"FullBurstCommand", kFull, false, 0xDF, {0xFE}, kNone},
        ModelCase{"FullUnknownByte", kFull, false, 0x00, {0xFE}, kNone},
        ModelCase{"FullResetInUart", kFull, true, 0xFF, {}, ModeChange::LeftUart},
        ModelCase{"FullRequestInUartIgnored", kFull, true, 0xAC, {0x42}, kNone},
        ModelCase{"FullUartModeInUartIgnored", kFull, true, 0x3F, {0x42}, kNone},
        ModelCase{"CloneReset", kClone, false, 0xFF, {0xFE}, kNone},
        ModelCase{"CloneUartMode", kClone, false, 0x3F, {0xFE}, ModeChange::EnteredUart},
        ModelCase{"CloneVersionIgnored", kClone, false, 0xAC, {}, kNone},
        ModelCase{"CloneBurstCommandIgnored", kClone, false, 0xDF, {}, kNone},
        ModelCase{"CloneThruIgnored", kClone, false, 0x89, {}, kNone},
        ModelCase{"CloneResetInUart", kClone, true, 0xFF, {}, ModeChange::LeftUart}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Model, StatusBitsAndMidiInOutsideUartMode) {
  Mpu401Model model(kFull);
  EXPECT_EQ(model.Status() & 0xC0, kDataReadyMask);  // nothing waits, ready for a write
  const Bytes midi{0x90, 0x3C, 0x40};
  EXPECT_EQ(model.Receive(midi), 3u);  // command mode: dropped
  EXPECT_TRUE(model.QueueEmpty());
  model.Command(CmdRequestVersion);
  EXPECT_EQ(model.Status() & 0xC0, 0);  // a byte waits, still ready for a write
  model.Command(CmdReset);              // the unread answer goes, the acknowledge comes
  EXPECT_EQ(Drain(model), Bytes{AckByte});
  EXPECT_EQ(model.Discarded(), 2u);
}

// A host that sends commands without reading their answers: the answers stop at the room the
// interface has for them; once read, there is room again.
// MIDI Out: the intelligent interface sends Start, Stop and Continue as real-time bytes; a clone
// takes none of those commands and sends nothing; in UART mode the data port is MIDI Out.
TEST(EmulationMidiOut, CarriesPlaysCommandsAndUartData) {
  struct Case {
    const char* Name;
    EmulatedBehaviour Behaviour;
    Bytes Commands;  // to the command port, then (after UART mode) 90 3C 40 to the data port
    bool Uart;
    Bytes Sent;
  };
  for (const Case& c : {
           Case{"Intelligent",
                EmulatedBehaviour::Intelligent,
                {CmdMidiStart, CmdMidiContinue, CmdMidiStop, CmdMetronomeOn},
                false,
                {0xFA, 0xFB, 0xFC}},
           Case{"Clone", EmulatedBehaviour::UartOnlyClone, {CmdMidiStart, CmdMidiStop}, false, {}},
           Case{"Uart",
                EmulatedBehaviour::Intelligent,
                {CmdUartMode, CmdMidiStart},
                true,
                {0x90, 0x3C, 0x40}},
       }) {
    FakeClock clock;
    EmulatedMpu401 emulation(clock, nullptr, c.Behaviour);
    Bytes sent;
    emulation.SetMidiOut([&sent](std::span<const std::uint8_t> bytes) {
      sent.insert(sent.end(), bytes.begin(), bytes.end());
    });
    for (const std::uint8_t command : c.Commands) emulation.WritePort(kCommandPort, command);
    if (c.Uart) {
      for (const std::uint8_t byte : Bytes{0x90, 0x3C, 0x40}) emulation.WritePort(kDataPort, byte);
    }
    EXPECT_EQ(sent, c.Sent) << c.Name;
  }
}

TEST(Model, UnreadAnswersStayWithinTheirRoom) {
  Mpu401Model model(kFull);
  for (std::size_t i = 0; i < 3 * kMpu401AnswerRoom; ++i) {
    model.Command(CmdRequestVersion);
    if (i % 2 == 0) model.TakeByte();  // reads some, never all
  }
  EXPECT_EQ(model.Waiting(), kMpu401AnswerRoom);
  const Bytes kept = Drain(model);
  ASSERT_EQ(kept.size(), kMpu401AnswerRoom);
  for (const std::uint8_t byte : kept) EXPECT_TRUE(byte == AckByte || byte == kEmulatedVersion);
  model.Command(CmdRequestRevision);
  EXPECT_EQ(Drain(model), (Bytes{AckByte, kEmulatedRevision}));
}

// The emulation driven by the real driver.
class Emulation : public ::testing::Test {
 protected:
  Emulation() { SetInterfaceValues(state.Driver); }
  MemorySource& Use(std::unique_ptr<MemorySource> source, EmulatedBehaviour behaviour = kFull) {
    MemorySource& kept = *source;
    Use(behaviour, std::move(source));
    return kept;
  }
  void Use(EmulatedBehaviour behaviour, std::unique_ptr<MidiSource> source = nullptr) {
    mpu = std::make_unique<EmulatedMpu401>(clock, std::move(source), behaviour);
    testing::Wire(state, mpu.get(), clock);
  }
  Int16 Send(Int16 code) {
    Int16 result = 7;
    SendCommand(state.Driver, code, result);
    return result;
  }
  // Every byte the host gets until none comes within a message byte's bound.
  Bytes ReadUntilSilent() {
    Bytes got;
    std::uint8_t byte = 0;
    while (ReadData(state.Driver, 1, &byte, state.Driver.Bounds.MessageByte)) got.push_back(byte);
    return got;
  }
  static std::unique_ptr<MemorySource> Replay(Bytes bytes, bool endWhenDrained = true) {
    return std::make_unique<MemorySource>(std::move(bytes), MemorySourceOptions{endWhenDrained});
  }
  static std::unique_ptr<MemorySource> LiveInput(Bytes bytes = {}) {
    return std::make_unique<MemorySource>(std::move(bytes), MemorySourceOptions{false, true});
  }

  FakeClock clock;
  ProgramState state;
  std::unique_ptr<EmulatedMpu401> mpu;
};

TEST_F(Emulation, StartUpExchangeGivesTheTitle) {
  Use(kFull);
  std::string text;
  QueryVersion(state.Driver, text);
  EXPECT_EQ(text, "MPU Version 1.5 rev A");
  EXPECT_FALSE(DataWaiting(state.Driver));
  EXPECT_EQ(clock.Waits(), 0);  // every answer was there at once
  EXPECT_NE(std::string(mpu->Describe()).find("intelligent"), std::string::npos);
}

TEST_F(Emulation, UartModePassesEveryByteValueInOrderWithoutLoss) {
  Bytes bytes;
  for (int round = 0; round < 20; ++round) {  // more than one chunk
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value));
  }
  MemorySource& source = Use(Replay(bytes));
  EXPECT_EQ(Send(CmdUartMode), True);
  EXPECT_EQ(state.Driver.UartModeFlag, 1);
  EXPECT_TRUE(source.Running());
  const MonoTime start = clock.Now();
  EXPECT_EQ(ReadUntilSilent(), bytes);
  // The ended input is told apart from a silent one: no wait for the byte after the last.
  EXPECT_EQ(clock.Now(), start);
  EXPECT_TRUE(mpu->Exhausted());
}

TEST_F(Emulation, ResetLeavesUartModeWithoutAcknowledgeAndClearsTheQueue) {
  MemorySource& source = Use(Replay({0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}, false));
  ASSERT_EQ(Send(CmdUartMode), True);
  std::uint8_t byte = 0;
  ASSERT_TRUE(ReadData(state.Driver, 1, &byte, state.Driver.Bounds.MessageByte));
  EXPECT_EQ(byte, 0x90);
  EXPECT_EQ(Send(CmdReset), True);
  EXPECT_EQ(state.Driver.UartModeFlag, 0);
  EXPECT_FALSE(source.Running());
  EXPECT_FALSE(DataWaiting(state.Driver));  // no acknowledge, and the five unread bytes are gone
  EXPECT_EQ(mpu->Model().Discarded(), 5u);
  // Command mode again: the next command gets its acknowledge and nothing else is left.
  EXPECT_EQ(Send(CmdMidiThruOn), True);
  EXPECT_FALSE(DataWaiting(state.Driver));
}

TEST_F(Emulation, LiveBytesOutsideUartModeAreTakenAndDropped) {
  MemorySource& source = Use(LiveInput({0x90, 0x3C, 0x40}));
  EXPECT_FALSE(DataWaiting(state.Driver));
  EXPECT_EQ(source.Remaining(), 0u);
  EXPECT_EQ(mpu->DroppedOutsideUart(), 3u);
  EXPECT_EQ(Send(CmdMidiThruOn), True);  // the acknowledge is not held up by them
  ASSERT_EQ(Send(CmdUartMode), True);
  const Bytes later{0xF8, 0xFA};
  source.Add(later, clock.Now());
  EXPECT_EQ(ReadUntilSilent(), later);
}

TEST_F(Emulation, HeldLiveInputKeepsWhatItSentBeforeUartMode) {
  const Bytes early{0x90, 0x3C, 0x40};
  MemorySource& source = Use(LiveInput(early));
  mpu->HoldInputOutsideUart(true);
  EXPECT_EQ(Send(CmdReset), True);
  EXPECT_EQ(source.Remaining(), early.size());
  ASSERT_EQ(Send(CmdUartMode), True);
  EXPECT_EQ(ReadUntilSilent(), early);
  EXPECT_EQ(mpu->DroppedOutsideUart(), 0u);
}

TEST_F(Emulation, ReplayWaitsOutsideUartModeAndResumesWithoutLoss) {
  MemorySource& source = Use(Replay({0x90, 0x3C, 0x40}, false));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(DataWaiting(state.Driver));
  EXPECT_EQ(Send(CmdMidiThruOn), True);
  EXPECT_EQ(source.Reads(), 0);
  EXPECT_EQ(source.Remaining(), 3u);
  ASSERT_EQ(Send(CmdUartMode), True);
  EXPECT_EQ(ReadUntilSilent(), (Bytes{0x90, 0x3C, 0x40}));
  ASSERT_EQ(Send(CmdReset), True);
  EXPECT_FALSE(source.Running());
  const Bytes next{0x80, 0x3C, 0x00};
  source.Add(next, clock.Now());
  EXPECT_FALSE(DataWaiting(state.Driver));
  EXPECT_EQ(source.Remaining(), 3u);
  ASSERT_EQ(Send(CmdUartMode), True);
  EXPECT_EQ(ReadUntilSilent(), next);
  EXPECT_EQ(source.RunningChanges(), 3);
}

TEST_F(Emulation, WaitsFollowTheSourcesHint) {
  MemorySource& source = Use(Replay({}, false));
  const Bytes due{0xF8};
  source.Add(due, clock.Now() + std::chrono::milliseconds(30));
  EXPECT_EQ(mpu->NextWake(clock.Now()).Due, std::nullopt);  // paused outside UART mode
  ASSERT_EQ(Send(CmdUartMode), True);
  EXPECT_EQ(mpu->NextWake(clock.Now()).Due, clock.Now() + std::chrono::milliseconds(30));
  const MonoTime start = clock.Now();
  std::uint8_t byte = 0;
  ASSERT_TRUE(ReadData(state.Driver, 1, &byte, state.Driver.Bounds.MessageByte));
  EXPECT_EQ(byte, 0xF8);
  EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(30));
}

// A UART-only clone with a live input that never ends, as on a sound card with a keyboard
// plugged in: every command the clone ignores costs one acknowledge bound.
TEST_F(Emulation, UartOnlyCloneAcknowledgesOnlyResetAndUartMode) {
  MemorySource& source = Use(LiveInput(), kClone);
  EXPECT_NE(std::string(mpu->Describe()).find("UART-only clone"), std::string::npos);
  const struct {
    Int16 code;
    Int16 result;
  } kCommands[] = {{CmdReset, True},
                   {CmdMidiThruOn, False},
                   {Cmd37, False},
                   {CmdBenderOn, False},
                   {CmdCommonToHostOn, False},
                   {CmdRealTimeAffectionOff, False},
                   {CmdSendSystemMessage, False},
                   {CmdRequestVersion, False},
                   {CmdRequestRevision, False},
                   {CmdUartMode, True}};
  for (const auto& command : kCommands) {
    SCOPED_TRACE(CommandNameOf(static_cast<std::uint8_t>(command.code)));
    const MonoTime start = clock.Now();
    EXPECT_EQ(Send(command.code), command.result);
    const Duration waited = clock.Now() - start;
    if (command.result == True) {
      EXPECT_EQ(waited, Duration::zero());
    } else {
      EXPECT_GE(waited, state.Driver.Bounds.AckByte);
      EXPECT_LE(waited, state.Driver.Bounds.AckByte + std::chrono::milliseconds(5));
    }
  }
  const Bytes midi{0x90, 0x3C, 0x40};
  source.Add(midi, clock.Now());
  EXPECT_EQ(ReadUntilSilent(), midi);
}

TEST_F(Emulation, UartOnlyCloneGivesTheNoAnswerTitle) {
  Use(LiveInput(), kClone);
  std::string text;
  QueryVersion(state.Driver, text);
  EXPECT_EQ(text, "MPU Version ? rev ? (no answer)");
  EXPECT_EQ(state.Driver.UartModeFlag, 0);
}

TEST_F(Emulation, WithNothingPluggedInNoWaitIsSpentOnInput) {
  Use(kClone);
  EXPECT_TRUE(mpu->Exhausted());
  EXPECT_EQ(Send(CmdSendSystemMessage), False);  // given up at once: nothing can ever come
  EXPECT_EQ(clock.Waits(), 0);
  EXPECT_EQ(Send(CmdUartMode), True);
  std::uint8_t byte = 0;
  EXPECT_FALSE(ReadData(state.Driver, 1, &byte, state.Driver.Bounds.MessageByte));
  EXPECT_EQ(clock.Waits(), 0);
}

// An input that fails for good after its bytes, as a file whose fault lies far into it: every
// read after them throws again.
class FailingSource : public MidiSource {
 public:
  explicit FailingSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::span<std::uint8_t> out, MonoTime) override {
    ++reads_;
    if (given_ == bytes_.size()) throw SourceError("song.mid: track 1, byte 99: a fault");
    const std::size_t count = std::min(out.size(), bytes_.size() - given_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(given_), count, out.begin());
    given_ += count;
    return count;
  }
  WakeHint NextWake(MonoTime now) override { return {-1, now}; }
  bool Ended() const override { return false; }
  bool Live() const override { return false; }
  std::string Describe() const override { return "failing"; }
  int Reads() const { return reads_; }

 private:
  Bytes bytes_;
  std::size_t given_ = 0;
  int reads_ = 0;
};

// The host gets every byte before the fault, then the fault once; the reset of the program's
// end and every later look find the input ended without reading it again.
TEST_F(Emulation, AFailedInputIsReportedOnceAndNotReadAgain) {
  auto failing = std::make_unique<FailingSource>(Bytes{0x90, 0x3C, 0x40, 0x90, 0x3E});
  FailingSource& source = *failing;
  Use(kFull, std::move(failing));
  ASSERT_EQ(Send(CmdUartMode), True);
  Bytes got(5);
  ASSERT_TRUE(ReadData(state.Driver, 5, got.data(), state.Driver.Bounds.MessageByte));
  EXPECT_EQ(got, (Bytes{0x90, 0x3C, 0x40, 0x90, 0x3E}));
  std::uint8_t byte = 0;
  try {
    const bool read = ReadData(state.Driver, 1, &byte, state.Driver.Bounds.MessageByte);
    ADD_FAILURE() << "the fault did not come; a byte read: " << read;
  } catch (const SourceError& error) {
    EXPECT_STREQ(error.what(), "song.mid: track 1, byte 99: a fault");
  }
  const int reads = source.Reads();
  EXPECT_EQ(Send(CmdReset), True);
  EXPECT_FALSE(DataWaiting(state.Driver));
  EXPECT_TRUE(mpu->Exhausted());
  ASSERT_EQ(Send(CmdUartMode), True);
  EXPECT_FALSE(ReadData(state.Driver, 1, &byte, state.Driver.Bounds.MessageByte));
  EXPECT_EQ(source.Reads(), reads);
  EXPECT_EQ(mpu->NextWake(clock.Now()).Due, std::nullopt);
}

}  // namespace
}  // namespace varnelodium
