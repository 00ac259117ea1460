// A raw MIDI port (hw:CARD,DEVICE) as a thru output. When its card goes away (a USB interface
// pulled out), writes fail; the port is closed and its card looked for again at a steady
// interval, and the same device is opened on the card that comes back in its place, under
// whatever number it gets (card_return.h). What arrives meanwhile is dropped, and the stream
// starts again at the beginning of a message (thru_restart.h).
#pragma once

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/midi_in/card_return.h"
#include "driver/midi_in/thru_output.h"
#include "driver/midi_in/thru_restart.h"

namespace varnelodium {

// An open raw output: libasound's, or a test's own.
class RawOutputPort {
 public:
  virtual ~RawOutputPort() = default;
  // Writes without waiting: how many bytes were taken, or the negative error number.
  virtual long Write(std::span<const std::uint8_t> bytes) = 0;
  // A descriptor that shows an error once the card is gone; -1: none.
  virtual int Descriptor() const { return -1; }
  // Whether the card has gone away under the open port.
  virtual bool Gone() { return false; }
};

// The machine's cards, and the thru's device on one of them.
class RawOutputCards {
 public:
  virtual ~RawOutputCards() = default;
  virtual std::vector<SoundCard> Cards() = 0;
  // The device on card `number`, open; null when it cannot be opened.
  virtual std::unique_ptr<RawOutputPort> Open(int number) = 0;
};

// Whether a write that failed with `error` (negative) means that the card is gone.
bool CardGone(long error);

class RawThru final : public ThruOutput {
 public:
  // `port` is open on `card`.
  RawThru(std::string value, SoundCard card, std::unique_ptr<RawOutputPort> port,
          std::unique_ptr<RawOutputCards> cards);

  void Send(std::span<const std::uint8_t> bytes) override;
  std::string Describe() const override { return value_; }
  void Service(MonoTime now) override;
  std::optional<MonoTime> Due() const override;
  std::string TakeNotice() override;
  int WatchDescriptor() const override { return port_ ? port_->Descriptor() : -1; }
  void Wake(MonoTime now) override;

 private:
  void Unplug();

  std::string value_;
  SoundCard card_;                 // the card whose port is open, or was before it went
  std::vector<SoundCard> stayed_;  // its twins that stayed when it went
  std::unique_ptr<RawOutputPort> port_;
  std::unique_ptr<RawOutputCards> cards_;
  ThruRestart restart_;
  MonoTime now_{};
  MonoTime look_at_{};
  std::deque<std::string> notices_;
};

}  // namespace varnelodium
