// An ALSA raw MIDI port opened by name ("hw:1,0", "hw:1,0,2") through libasound, as amidi opens
// it; a subdevice of a multi-port interface can be chosen this way, which its device node cannot.
// A port that is unplugged is looked for again on the card that comes back in its card's place,
// under whatever number it gets (card_return.h).
#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "driver/midi_in/alsa_raw_ports.h"
#include "driver/midi_in/byte_buffer.h"
#include "driver/midi_in/open_failure.h"
#include "driver/midi_in/open_source.h"
#include "driver/midi_in/sequencer_client.h"

namespace varnelodium {

namespace {

constexpr std::size_t kAlsaBufferSize = std::size_t{1} << 20;
constexpr Duration kAlsaRefillInterval = std::chrono::milliseconds(10);
// The kernel's buffer for the port's input: a second of the MIDI rate twenty times over.
constexpr std::size_t kAlsaKernelRoom = 1 << 16;

class AlsaRawSource : public MidiSource {
 public:
  explicit AlsaRawSource(const std::string& value) : value_(value) {
    const std::optional<RawPortName> name = ParseRawPortName(value);
    if (!name) {
      throw SourceError("MIDI input " + value +
                        ": not a raw MIDI port name; write hw:CARD,DEVICE or "
                        "hw:CARD,DEVICE,SUBDEVICE (--list shows the ports)");
    }
    name_ = *name;
    const std::optional<RawPort> port = FindAlsaRawPort(name_);
    if (!port) {
      throw SourceError("MIDI input " + value +
                        ": no such raw MIDI port on this machine (--list shows the ports)");
    }
    if (!port->Input) {
      throw SourceError("MIDI input " + value + " (" + port->Name +
                        ") is an output port; give one with an input direction (--list shows "
                        "the direction of each)");
    }
    port_name_ = port->Name;
    card_ = FindSoundCard(port->Card)
                .value_or(SoundCard{
                    .Number = port->Card, .Id = {}, .Name = port->CardName, .LongName = {}});
    if (const int error = Open(name_.Text()); error != 0)
      throw SourceError(InputOpenFailure(value_, error, "audio", snd_strerror(-error)));
    seen_twins_ = CardsThatStayed(FindSoundCards(), card_);
  }
  ~AlsaRawSource() override { Close(); }
  AlsaRawSource(const AlsaRawSource&) = delete;
  AlsaRawSource& operator=(const AlsaRawSource&) = delete;

  std::size_t Read(std::span<std::uint8_t> out, MonoTime now) override {
    Service(now);
    if (input_ != nullptr && (buffer_.Empty() || now - last_fill_ >= kAlsaRefillInterval))
      Fill(now);
    return buffer_.TakeInto(out);
  }

  WakeHint NextWake(MonoTime now) override {
    Service(now);
    if (!buffer_.Empty()) return {.Descriptor = descriptor_, .Due = now};
    if (input_ == nullptr) return {.Descriptor = -1, .Due = reopen_at_};
    return {.Descriptor = descriptor_, .Due = std::nullopt};
  }

  bool Ended() const override { return false; }
  bool Live() const override { return true; }
  std::uint64_t Lost() const override { return lost_; }
  std::string Describe() const override { return "MIDI port " + value_ + " (" + port_name_ + ")"; }
  std::string SourceTag() const override { return value_ + " " + port_name_; }

  std::string TakeNotice() override {
    if (notices_.empty()) return {};
    std::string notice = std::move(notices_.front());
    notices_.pop_front();
    return notice;
  }

 private:
  // Opens the port by its ALSA name; 0, or the error number.
  int Open(const std::string& alsaName) {
    snd_rawmidi_t* input = nullptr;
    const int result = snd_rawmidi_open(&input, nullptr, alsaName.c_str(), SND_RAWMIDI_NONBLOCK);
    if (result < 0) return -result;
    pollfd entry{};
    if (snd_rawmidi_poll_descriptors(input, &entry, 1) != 1) {
      snd_rawmidi_close(input);
      return EIO;
    }
    // The screen takes the input at frame pace: the kernel's buffer (4 KB by default, 18 ms at
    // seventy times the MIDI rate) is made room for far more.
    snd_rawmidi_params_t* params = nullptr;
    if (snd_rawmidi_params_malloc(&params) == 0) {
      if (snd_rawmidi_params_current(input, params) == 0 &&
          snd_rawmidi_params_set_buffer_size(input, params, kAlsaKernelRoom) == 0) {
        snd_rawmidi_params(input, params);
      }
      snd_rawmidi_params_free(params);
    }
    input_ = input;
    descriptor_ = entry.fd;
    if (!name_.Subdevice) NameTheSubdeviceOpened();
    return 0;
  }

  // A device named without a subdevice opens its first free one, which may be another than the
  // first when that is taken: the port is named as the subdevice opened is, when it has a name
  // of its own (the socket of a USB interface).
  void NameTheSubdeviceOpened() {
    snd_rawmidi_info_t* info = nullptr;
    if (snd_rawmidi_info_malloc(&info) < 0) return;
    if (snd_rawmidi_info(input_, info) == 0) {
      const std::string subName = snd_rawmidi_info_get_subdevice_name(info);
      if (!subName.empty()) port_name_ = subName;
    }
    snd_rawmidi_info_free(info);
  }

  void Close() {
    if (input_ == nullptr) return;
    snd_rawmidi_close(input_);
    input_ = nullptr;
    descriptor_ = -1;
  }

  // Looks for the unplugged card again when it is time, and opens the same device on it.
  void Service(MonoTime now) {
    if (input_ != nullptr || now < reopen_at_) return;
    reopen_at_ = now + kCardLookInterval;
    const std::vector<SoundCard> cards = FindSoundCards();
    const std::optional<int> card = ReturnedCard(cards, card_, stayed_);
    if (!card) return;
    RawPortName again = name_;
    again.Card = std::to_string(*card);
    if (Open(again.Text()) != 0) return;
    for (const SoundCard& back : cards) {
      if (back.Number == *card) card_ = back;
    }
    stayed_.clear();
    seen_twins_ = CardsThatStayed(cards, card_);
    last_fill_ = now;
    notices_.push_back("MIDI input " + value_ + " is back");
  }

  void Unplug(MonoTime now) {
    Close();
    // The twins there now, and those seen beside it before, which may have gone first: one of
    // them back before this card is not this card.
    stayed_ = CardsThatStayed(FindSoundCards(), card_);
    stayed_.insert(stayed_.end(), seen_twins_.begin(), seen_twins_.end());
    reopen_at_ = now + kCardLookInterval;
    notices_.push_back("MIDI input " + value_ + " unplugged; waiting for it to come back");
  }

  void Fill(MonoTime now) {
    last_fill_ = now;
    std::span<std::uint8_t> room = buffer_.Room();
    if (room.empty()) {
      std::uint8_t scratch[4096];
      const ssize_t dropped = snd_rawmidi_read(input_, scratch, sizeof scratch);
      if (dropped > 0) lost_ += static_cast<std::uint64_t>(dropped);
      return;
    }
    const ssize_t count = snd_rawmidi_read(input_, room.data(), room.size());
    if (count > 0) {
      buffer_.Commit(static_cast<std::size_t>(count));
      return;
    }
    if (count == -EAGAIN || count == -EINTR || count == 0) return;
    if (count == -ENODEV || count == -EIO || count == -ENXIO || count == -EBADFD)
      return Unplug(now);
    throw SourceError(Describe() + ": read failed: " + snd_strerror(static_cast<int>(count)));
  }

  std::string value_;
  RawPortName name_;
  std::string port_name_;
  SoundCard card_;                     // the card whose port is open, or was before it went
  std::vector<SoundCard> stayed_;      // its twins that stayed when it went, or were seen before
  std::vector<SoundCard> seen_twins_;  // its twins there when it was opened
  snd_rawmidi_t* input_ = nullptr;
  int descriptor_ = -1;
  ByteBuffer buffer_{kAlsaBufferSize};
  MonoTime last_fill_{};
  MonoTime reopen_at_{};
  std::uint64_t lost_ = 0;
  std::deque<std::string> notices_;
};

}  // namespace

std::unique_ptr<MidiSource> MakeAlsaRawSource(const std::string& value) {
  SilenceAlsaErrors();
  return std::make_unique<AlsaRawSource>(value);
}

}  // namespace varnelodium
