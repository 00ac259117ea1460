// libFuzzer target for the built-in interface emulation: arbitrary sequences of command-port and
// data-port writes, data and status reads, and bytes at MIDI In, against EmulatedMpu401 in both
// behaviours, with a live input or a replay plugged in.
//
// Every answer is checked against a reference: a plain statement of what an MPU-401 does with each
// command in each mode, and of when the emulation takes what has arrived at MIDI In (at a status
// read with nothing left for the host: in UART mode into the queue, otherwise dropped by a live
// input and left waiting by a replay). So the status bits must match the queue, a reset in UART
// mode must leave it without an acknowledge, no MIDI In byte may be lost or reordered in UART mode,
// and the bytes the host has not read must stay within a bound.
//
// The first byte chooses the interface (bit 0: a UART-only clone) and the input (bit 1: a live
// input). Each further byte is one operation, by its low three bits:
//   0 command write (the next byte)   1 data-port write (the next byte)   2 data read
//   3 status read                     4 MIDI In: (byte >> 3) + 1 bytes from the input
//   5 MIDI In: (next byte + 1) * 64 bytes of a counting pattern
//   6 the clock moves on              7 a look at the wake hint and the end of input
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "driver/emulation/emulated_mpu401.h"
#include "driver/emulation/memory_source.h"
#include "driver/interface_driver.h"
#include "support/fake_clock.h"

namespace varnelodium {
namespace {

// Unread bytes beyond these are unbounded growth: in command mode the interface's room for
// answers; in UART mode the largest intake from MIDI In at once, after what was left unread
// before it and the acknowledge of the UART-mode command.
constexpr std::size_t kMostAnswers = kMpu401AnswerRoom;
constexpr std::size_t kMostWaitingInUart = kMostAnswers + 1 + EmulatedMpu401::kChunk;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "emulation_fuzz: %s\n", what);
  std::abort();
}

// What an MPU-401 does, as the host sees it.
class Reference {
 public:
  Reference(bool clone, bool live) : clone_(clone), live_(live) {}

  void Command(std::uint8_t code) {
    if (uart_) {
      // In UART mode only a reset counts, and it is not acknowledged.
      if (code == CmdReset) {
        queue_.clear();
        uart_ = false;
      }
      return;
    }
    const bool known = code == CmdReset || code == CmdUartMode;
    if (clone_ && !known) return;
    if (code == CmdReset) queue_.clear();
    Answer(AckByte);
    if (!clone_) {
      if (code == CmdRequestVersion) Answer(kEmulatedVersion);
      if (code == CmdRequestRevision) Answer(kEmulatedRevision);
      if (code == CmdRequestTempo) Answer(kEmulatedTempo);
    }
    if (code == CmdUartMode) uart_ = true;
  }
  void Arrive(const std::vector<std::uint8_t>& bytes) {
    cable_.insert(cable_.end(), bytes.begin(), bytes.end());
  }
  // A status read: with nothing left for the host, what has arrived is taken.
  std::uint8_t Status() {
    if (queue_.empty()) Take();
    return queue_.empty() ? 0xBF : 0x3F;
  }
  std::uint8_t Read() {
    if (queue_.empty()) return 0xFF;
    const std::uint8_t byte = queue_.front();
    queue_.pop_front();
    return byte;
  }
  bool Exhausted() {
    if (queue_.empty()) Take();
    return false;  // the input stays open
  }
  bool Uart() const { return uart_; }
  std::size_t Waiting() const { return queue_.size(); }

 private:
  void Answer(std::uint8_t byte) {
    // An interface whose output is full loses what it has no room for.
    if (queue_.size() < kMpu401AnswerRoom) queue_.push_back(byte);
  }
  void Take() {
    if (!uart_ && !live_) return;  // a replay waits for UART mode
    const std::size_t count = std::min(cable_.size(), EmulatedMpu401::kChunk);
    if (uart_) queue_.insert(queue_.end(), cable_.begin(), cable_.begin() + count);
    cable_.erase(cable_.begin(), cable_.begin() + count);
  }

  bool clone_;
  bool live_;
  bool uart_ = false;
  std::deque<std::uint8_t> queue_;
  std::deque<std::uint8_t> cable_;
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  std::uint8_t Next() { return More() ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace
}  // namespace varnelodium

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnelodium;
  Input input(data, size);
  const std::uint8_t setup = input.Next();
  const bool clone = (setup & 1) != 0;
  const bool live = (setup & 2) != 0;
  testing::FakeClock clock;
  auto memory = std::make_unique<MemorySource>(
      std::vector<std::uint8_t>{}, MemorySourceOptions{.EndWhenDrained = false, .Live = live});
  MemorySource& source = *memory;
  EmulatedMpu401 mpu(clock, std::move(memory),
                     clone ? EmulatedBehaviour::UartOnlyClone : EmulatedBehaviour::Intelligent);
  Reference reference(clone, live);
  std::uint8_t counter = 0;

  while (input.More()) {
    const std::uint8_t op = input.Next();
    switch (op & 7) {
      case 0: {
        const std::uint8_t code = input.Next();
        const bool wasUart = reference.Uart();
        mpu.WritePort(kCommandPort, code);
        reference.Command(code);
        if (wasUart && code == CmdReset) {
          Check(!mpu.Model().InUartMode(), "a reset in UART mode did not leave it");
          Check(mpu.Model().QueueEmpty(), "a reset in UART mode left bytes for the host");
        }
        if (!live) Check(source.Running() == reference.Uart(), "replay runs outside UART mode");
        break;
      }
      case 1:
        mpu.WritePort(kDataPort, input.Next());
        break;
      case 2:
        Check(mpu.ReadPort(kDataPort) == reference.Read(), "the host read a wrong byte");
        break;
      case 3: {
        const std::uint8_t status = mpu.ReadPort(kStatusPort);
        Check(status == reference.Status(), "status bits disagree with the queue");
        Check(((status & kDataReadyMask) == 0) == !mpu.Model().QueueEmpty(),
              "data-ready bit disagrees with the model's queue");
        break;
      }
      case 4: {
        std::vector<std::uint8_t> bytes;
        for (int n = (op >> 3) + 1; n > 0 && input.More(); --n) bytes.push_back(input.Next());
        source.Add(bytes, clock.Now());
        reference.Arrive(bytes);
        break;
      }
      case 5: {
        std::vector<std::uint8_t> bytes((input.Next() + 1u) * 64u);
        for (std::uint8_t& byte : bytes) byte = counter++;
        source.Add(bytes, clock.Now());
        reference.Arrive(bytes);
        break;
      }
      case 6:
        clock.Advance(std::chrono::milliseconds(op >> 3));
        break;
      case 7: {
        const MonoTime now = clock.Now();
        const WakeHint hint = mpu.NextWake(now);
        if (!mpu.Model().QueueEmpty()) Check(hint.Due == now, "bytes wait but the wake is later");
        Check(mpu.Exhausted() == reference.Exhausted(), "an open input counted as ended");
        Check(mpu.ReadPort(0x332) == 0xFF, "a port of nothing answered");
        mpu.WritePort(0x332, op);
        break;
      }
    }
    Check(mpu.Model().InUartMode() == reference.Uart(), "the mode disagrees");
    Check(mpu.Model().Waiting() == reference.Waiting(), "the bytes waiting for the host disagree");
    Check(reference.Waiting() <= (reference.Uart() ? kMostWaitingInUart : kMostAnswers),
          "unread bytes grow without bound");
  }
  // Everything still queued comes out as the reference has it.
  while (reference.Waiting() > 0) {
    Check((mpu.ReadPort(kStatusPort) & kDataReadyMask) == 0, "queued bytes not shown as ready");
    Check(mpu.ReadPort(kDataPort) == reference.Read(), "the host read a wrong byte at the end");
  }
  return 0;
}
