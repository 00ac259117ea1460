// The built-in interface emulation: a software MPU-401 answering the data and status ports as
// the real interface does, with a MidiSource as the cable plugged into its MIDI In.
//
// Mpu401Model is the interface itself (its commands, its queue of bytes for the host, its two
// modes) and knows nothing of inputs or time; EmulatedMpu401 joins it to a MidiSource and a clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "driver/emulation/midi_source.h"
#include "driver/interface_input.h"
#include "driver/midi_in_tap.h"
#include "driver/port_backend.h"

namespace varnelodium {

enum class EmulatedBehaviour {
  // A full intelligent MPU-401: every command is acknowledged, requests are answered.
  Intelligent,
  // A UART-only clone (most sound cards): only reset and UART mode are acknowledged, every other
  // command is ignored.
  UartOnlyClone,
};

// The answers of the emulated interface to the request commands.
inline constexpr std::uint8_t kEmulatedVersion = 0x15;   // version 1.5
inline constexpr std::uint8_t kEmulatedRevision = 0x01;  // revision A
inline constexpr std::uint8_t kEmulatedTempo = 100;      // beats per minute after a reset
// The most answers (acknowledges and requested bytes) the interface holds for a host that does
// not read them, as a real one has only a small buffer for them; an answer without room is lost.
inline constexpr std::size_t kMpu401AnswerRoom = 256;

// What a command did to the interface's mode.
enum class ModeChange { None, EnteredUart, LeftUart };

class Mpu401Model {
 public:
  explicit Mpu401Model(EmulatedBehaviour behaviour) : behaviour_(behaviour) {}

  // The status byte: bit 7 clear while a byte waits for the host; bit 6 clear, since the model
  // takes every command at once.
  std::uint8_t Status() const;
  // The next byte for the host; 0xFF when none waits, as an idle bus reads.
  std::uint8_t TakeByte();
  // A byte written to the command port.
  ModeChange Command(std::uint8_t code);
  // Bytes that came in at MIDI In: in UART mode they join the queue unchanged, otherwise they are
  // dropped. Returns how many were dropped.
  std::size_t Receive(std::span<const std::uint8_t> bytes);
  // Bytes a reset threw away from the queue before the host read them.
  std::uint64_t Discarded() const { return discarded_; }

  bool InUartMode() const { return uart_mode_; }
  bool QueueEmpty() const { return head_ == queue_.size(); }
  // How many bytes wait for the host.
  std::size_t Waiting() const { return queue_.size() - head_; }
  EmulatedBehaviour Behaviour() const { return behaviour_; }

 private:
  // An answer to a command, kept while there is room for it.
  void Answer(std::uint8_t byte);
  // Drops the bytes the host has read from the storage, so that a host that never reads all of
  // them does not make it grow.
  void Compact();
  void ClearQueue();

  EmulatedBehaviour behaviour_;
  bool uart_mode_ = false;
  // The queue for the host: bytes from head_ on are still to be read. Its storage is kept, so
  // that the per-byte path allocates nothing.
  std::vector<std::uint8_t> queue_;
  std::size_t head_ = 0;
  std::uint64_t discarded_ = 0;
};

// The two ports of the interface, and what the program can see of the MIDI input behind them.
class EmulatedMpu401 : public PortBackend, public InterfaceInput {
 public:
  // The most MIDI In bytes taken from the source at once.
  static constexpr std::size_t kChunk = 4096;

  // `source` may be null: nothing is plugged into MIDI In.
  EmulatedMpu401(Clock& clock, std::unique_ptr<MidiSource> source,
                 EmulatedBehaviour behaviour = EmulatedBehaviour::Intelligent);

  std::uint8_t ReadPort(std::uint16_t address) override;
  void WritePort(std::uint16_t address, std::uint8_t value) override;
  bool TakeWaitingByte(std::uint8_t& byte) override {
    if (model_.QueueEmpty()) return false;
    byte = model_.TakeByte();
    return true;
  }
  WakeHint NextWake(MonoTime now) override;
  const char* Describe() const override { return description_.c_str(); }
  bool Exhausted() override;
  void Service() override {
    if (model_.QueueEmpty()) Refill();
  }
  std::string TakeNotice() override { return source_ ? source_->TakeNotice() : std::string(); }
  std::uint64_t NextByteOffset() const override { return taken_ - model_.Waiting(); }
  const SourceTags* Sources() const override { return source_ ? source_->Sources() : nullptr; }
  const ByteTimes* Times() const override { return source_ ? source_->Times() : nullptr; }

  MidiSource* Source() const { return source_.get(); }
  // What the interface sends at its MIDI Out: the real-time byte of the MIDI Start, Stop and
  // Continue commands of the intelligent interface (Play), and in UART mode the bytes written to
  // the data port. Nowhere unless set (--thru sets it).
  void SetMidiOut(std::function<void(std::span<const std::uint8_t>)> out) {
    midi_out_ = std::move(out);
  }
  // Leaves a live input unread outside UART mode instead of dropping what it sends then, so
  // that nothing a pipe holds from the start is lost (--dump).
  void HoldInputOutsideUart(bool hold) { hold_input_ = hold; }
  // Gives every byte taken from the MIDI input to `tap` as well (null: to none), whether the
  // interface then keeps it for the host or drops it outside UART mode.
  void TapInput(MidiInTap* tap) { tap_ = tap; }
  const Mpu401Model& Model() const { return model_; }
  // Live bytes that arrived outside UART mode and were dropped, as the interface drops them.
  std::uint64_t DroppedOutsideUart() const { return dropped_outside_uart_; }

 private:
  // Takes the bytes that have arrived at MIDI In into the empty queue. The source's fault
  // (SourceError) goes on to the host, once.
  void Refill();
  void Tap(std::size_t count, MonoTime now);

  Clock& clock_;
  std::unique_ptr<MidiSource> source_;
  Mpu401Model model_;
  std::string description_;
  std::vector<std::uint8_t> chunk_;
  std::uint64_t dropped_outside_uart_ = 0;
  std::uint64_t taken_ = 0;  // bytes taken from the source in all
  bool intelligent_ = true;
  std::function<void(std::span<const std::uint8_t>)> midi_out_;
  bool hold_input_ = false;
  bool failed_ = false;  // the source threw its fault: it is not read again
  MidiInTap* tap_ = nullptr;
};

}  // namespace varnelodium
