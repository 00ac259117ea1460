#include "driver/emulation/emulated_mpu401.h"

#include <algorithm>
#include <array>

#include "driver/interface_driver.h"
#include "midi/status_bytes.h"

namespace varnelodium {

namespace {

constexpr std::uint8_t kStatusIdleBits = 0x3F;  // bits 0 to 5 carry nothing

// What the interface does with a command byte in command mode.
enum class Action { Acknowledge, Reset, EnterUart, Answer };

struct CommandRule {
  std::uint8_t Code;
  Action Does;
  std::uint8_t AnswerByte;  // the data byte after the acknowledge, for Answer
  bool CloneTakesIt;        // a UART-only clone acknowledges it too
};

// Every command not listed here is acknowledged by the intelligent interface and ignored by a
// clone.
constexpr std::array<CommandRule, 5> kCommandRules = {{
    {static_cast<std::uint8_t>(CmdReset), Action::Reset, 0, true},
    {static_cast<std::uint8_t>(CmdUartMode), Action::EnterUart, 0, true},
    {static_cast<std::uint8_t>(CmdRequestVersion), Action::Answer, kEmulatedVersion, false},
    {static_cast<std::uint8_t>(CmdRequestRevision), Action::Answer, kEmulatedRevision, false},
    {static_cast<std::uint8_t>(CmdRequestTempo), Action::Answer, kEmulatedTempo, false},
}};

CommandRule RuleOf(std::uint8_t code) {
  for (const CommandRule& rule : kCommandRules) {
    if (rule.Code == code) return rule;
  }
  return {code, Action::Acknowledge, 0, false};
}

struct BehaviourName {
  EmulatedBehaviour Behaviour;
  std::string_view Description;
};

constexpr std::array<BehaviourName, 2> kBehaviourNames = {{
    {EmulatedBehaviour::Intelligent, "full intelligent interface"},
    {EmulatedBehaviour::UartOnlyClone, "UART-only clone"},
}};

std::string DescriptionOf(EmulatedBehaviour behaviour) {
  for (const BehaviourName& entry : kBehaviourNames) {
    if (entry.Behaviour == behaviour) {
      return "built-in MPU-401 emulation (" + std::string(entry.Description) + ")";
    }
  }
  return "built-in MPU-401 emulation";
}

}  // namespace

// The model.

std::uint8_t Mpu401Model::Status() const {
  return QueueEmpty() ? static_cast<std::uint8_t>(kDataReadyMask | kStatusIdleBits)
                      : kStatusIdleBits;
}

std::uint8_t Mpu401Model::TakeByte() {
  if (QueueEmpty()) return kIdleBus;
  const std::uint8_t byte = queue_[head_++];
  if (QueueEmpty()) ClearQueue();
  return byte;
}

void Mpu401Model::Answer(std::uint8_t byte) {
  Compact();
  if (Waiting() < kMpu401AnswerRoom) queue_.push_back(byte);
}

void Mpu401Model::Compact() {
  if (head_ == 0) return;
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
  head_ = 0;
}

void Mpu401Model::ClearQueue() {
  discarded_ += queue_.size() - head_;
  queue_.clear();
  head_ = 0;
}

ModeChange Mpu401Model::Command(std::uint8_t code) {
  // In UART mode the interface listens for a reset alone, and does not acknowledge it.
  if (uart_mode_) {
    if (code != static_cast<std::uint8_t>(CmdReset)) return ModeChange::None;
    ClearQueue();
    uart_mode_ = false;
    return ModeChange::LeftUart;
  }
  const CommandRule rule = RuleOf(code);
  if (behaviour_ == EmulatedBehaviour::UartOnlyClone && !rule.CloneTakesIt) {
    return ModeChange::None;
  }
  if (rule.Does == Action::Reset) ClearQueue();
  Answer(AckByte);
  if (rule.Does == Action::Answer) Answer(rule.AnswerByte);
  if (rule.Does != Action::EnterUart) return ModeChange::None;
  uart_mode_ = true;
  return ModeChange::EnteredUart;
}

std::size_t Mpu401Model::Receive(std::span<const std::uint8_t> bytes) {
  if (!uart_mode_) return bytes.size();
  Compact();
  queue_.insert(queue_.end(), bytes.begin(), bytes.end());
  return 0;
}

// The backend.

EmulatedMpu401::EmulatedMpu401(Clock& clock, std::unique_ptr<MidiSource> source,
                               EmulatedBehaviour behaviour)
    : clock_(clock),
      source_(std::move(source)),
      model_(behaviour),
      description_(DescriptionOf(behaviour)),
      chunk_(kChunk),
      intelligent_(behaviour == EmulatedBehaviour::Intelligent) {}

void EmulatedMpu401::Refill() {
  if (!source_ || failed_) return;
  // A replay waits while the interface is out of UART mode; a live input goes on sending, and
  // the interface drops what it sends then.
  if (!model_.InUartMode() && (!source_->Live() || hold_input_)) return;
  const MonoTime now = clock_.Now();
  std::size_t count = 0;
  try {
    count = source_->Read(chunk_, now);
  } catch (const SourceError&) {
    // The input is given up: its fault ends the program, once, and nothing reads it again (the
    // reset on the way out, say).
    failed_ = true;
    throw;
  }
  if (tap_ != nullptr && count > 0) Tap(count, now);
  taken_ += count;
  dropped_outside_uart_ += model_.Receive(std::span(chunk_.data(), count));
}

// The bytes just read, to the tap: with the input's own times where it has them, a run of bytes of
// the same time at once.
void EmulatedMpu401::Tap(std::size_t count, MonoTime now) {
  const ByteTimes* times = source_->Times();
  const std::span<const std::uint8_t> bytes(chunk_.data(), count);
  if (times == nullptr) {
    tap_->Arrived(bytes, now, std::nullopt);
    return;
  }
  for (std::size_t at = 0; at < count;) {
    const std::optional<ByteTimes::Run> run = times->At(taken_ + at);
    const std::size_t length = run ? std::min<std::uint64_t>(run->Count, count - at) : count - at;
    tap_->Arrived(bytes.subspan(at, length), now,
                  run ? std::optional<Duration>(run->Time) : std::nullopt);
    at += length;
  }
}

std::uint8_t EmulatedMpu401::ReadPort(std::uint16_t address) {
  if (address == kStatusPort) {
    // The source is asked only when the host has taken everything, so that a status read with
    // bytes waiting costs nothing, and no byte ever has to be refused for lack of room.
    if (model_.QueueEmpty()) Refill();
    return model_.Status();
  }
  if (address == kDataPort) return model_.TakeByte();
  return kIdleBus;
}

void EmulatedMpu401::WritePort(std::uint16_t address, std::uint8_t value) {
  // Bytes written to the data port are MIDI Out in UART mode, and command parameters (which go
  // nowhere) otherwise.
  if (address != kCommandPort) {
    if (address == kDataPort && model_.InUartMode() && midi_out_) midi_out_({&value, 1});
    return;
  }
  if (!model_.InUartMode() && intelligent_ && midi_out_) {
    const std::uint8_t realTime = value == CmdMidiStart      ? midi::kStart
                                  : value == CmdMidiStop     ? midi::kStop
                                  : value == CmdMidiContinue ? midi::kContinue
                                                             : 0;
    if (realTime != 0) midi_out_({&realTime, 1});
  }
  const ModeChange change = model_.Command(value);
  if (change == ModeChange::None || !source_) return;
  source_->SetRunning(change == ModeChange::EnteredUart, clock_.Now());
}

WakeHint EmulatedMpu401::NextWake(MonoTime now) {
  if (!model_.QueueEmpty()) return {-1, now};
  if (!source_ || failed_) return {};
  if (!model_.InUartMode() && (!source_->Live() || hold_input_)) return {};
  return source_->NextWake(now);
}

bool EmulatedMpu401::Exhausted() {
  if (!model_.QueueEmpty()) return false;
  // With nothing plugged in, or the input given up, no byte will ever come.
  if (!source_ || failed_) return true;
  Refill();
  return model_.QueueEmpty() && source_->Ended();
}

}  // namespace varnelodium
