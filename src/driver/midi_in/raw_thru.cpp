/*
 * Sends MIDI bytes to an open raw port until a failed write or the port itself shows that the card
 * is gone. Unplug then closes the port and schedules a search, which Service repeats at intervals
 * until the card's device opens again. Unplugging and return each queue a notice for TakeNotice.
 */
#include "driver/midi_in/raw_thru.h"

#include <cerrno>

namespace varnelodium {

bool CardGone(long error) {
  return error == -ENODEV || error == -EIO || error == -ENXIO || error == -EBADFD;
}

RawThru::RawThru(std::string value, SoundCard card, std::unique_ptr<RawOutputPort> port,
                 std::unique_ptr<RawOutputCards> cards)
    : value_(std::move(value)),
      card_(std::move(card)),
      port_(std::move(port)),
      cards_(std::move(cards)) {}

void RawThru::Send(std::span<const std::uint8_t> bytes) {
  // Admit must give back nothing while the port is closed, because Write follows without a null
  // check.
  bytes = restart_.Admit(bytes, port_ == nullptr, dropped_);
  if (bytes.empty()) return;
  const long written = port_->Write(bytes);
  if (written >= 0) {
    // A short write is not retried: 7 bytes taken of 10 add 3 to dropped_.
    dropped_ += bytes.size() - static_cast<std::size_t>(written);
    return;
  }
  dropped_ += bytes.size();
  if (CardGone(written)) Unplug();
}

void RawThru::Unplug() {
  port_.reset();
  stayed_ = CardsThatStayed(cards_->Cards(), card_);
  // Send has no time of its own, so this counts from the now_ last stored by Service or Wake.
  look_at_ = now_ + kCardLookInterval;
  notices_.push_back("MIDI thru " + value_ + " unplugged; waiting for it to come back");
}

void RawThru::Service(MonoTime now) {
  now_ = now;
  if (port_ != nullptr || now < look_at_) return;
  // Set before the attempt, so a failed Open also waits a full interval.
  look_at_ = now + kCardLookInterval;
  const std::vector<SoundCard> cards = cards_->Cards();
  const std::optional<int> number = ReturnedCard(cards, card_, stayed_);
  if (!number) return;
  port_ = cards_->Open(*number);
  if (port_ == nullptr) return;
  for (const SoundCard& back : cards) {
    if (back.Number == *number) card_ = back;
  }
  stayed_.clear();
  restart_.Restart();
  notices_.push_back("MIDI thru " + value_ + " is back");
}

void RawThru::Wake(MonoTime now) {
  now_ = now;
  if (port_ != nullptr && port_->Gone()) {
    Unplug();
  }
  Service(now);
}

std::optional<MonoTime> RawThru::Due() const {
  if (port_ != nullptr) return std::nullopt;
  return look_at_;
}

std::string RawThru::TakeNotice() {
  if (notices_.empty()) return {};
  std::string notice = std::move(notices_.front());
  notices_.pop_front();
  return notice;
}

}  // namespace varnelodium
