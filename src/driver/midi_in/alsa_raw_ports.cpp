#include "driver/midi_in/alsa_raw_ports.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <memory>

#include "driver/midi_in/sequencer_client.h"

namespace varnelodium {

namespace {

struct ControlCloser {
  void operator()(snd_ctl_t* control) const { snd_ctl_close(control); }
};
using ControlHandle = std::unique_ptr<snd_ctl_t, ControlCloser>;

struct InfoFreer {
  void operator()(snd_rawmidi_info_t* info) const { snd_rawmidi_info_free(info); }
};
using InfoHandle = std::unique_ptr<snd_rawmidi_info_t, InfoFreer>;

struct CardInfoFreer {
  void operator()(snd_ctl_card_info_t* info) const { snd_ctl_card_info_free(info); }
};
using CardInfoHandle = std::unique_ptr<snd_ctl_card_info_t, CardInfoFreer>;

ControlHandle OpenControl(int card) {
  snd_ctl_t* control = nullptr;
  const std::string name = "hw:" + std::to_string(card);
  if (snd_ctl_open(&control, name.c_str(), SND_CTL_NONBLOCK) < 0) return nullptr;
  return ControlHandle(control);
}

// How many subdevices the device has in `stream`; 0 when it has not that direction.
int SubdeviceCount(snd_ctl_t* control, snd_rawmidi_info_t* info, int device,
                   snd_rawmidi_stream_t stream) {
  snd_rawmidi_info_set_device(info, static_cast<unsigned>(device));
  snd_rawmidi_info_set_subdevice(info, 0);
  snd_rawmidi_info_set_stream(info, stream);
  if (snd_ctl_rawmidi_info(control, info) < 0) return 0;
  return static_cast<int>(snd_rawmidi_info_get_subdevices_count(info));
}

// Whether subdevice `sub` of the device has `stream`, leaving its names in `info` when it has.
bool SubdeviceHas(snd_ctl_t* control, snd_rawmidi_info_t* info, int device, int sub,
                  snd_rawmidi_stream_t stream) {
  snd_rawmidi_info_set_device(info, static_cast<unsigned>(device));
  snd_rawmidi_info_set_subdevice(info, static_cast<unsigned>(sub));
  snd_rawmidi_info_set_stream(info, stream);
  return snd_ctl_rawmidi_info(control, info) == 0;
}

// The ports of one device, as amidi -l lists them: the device as a whole when its first
// subdevice has no name of its own, each subdevice otherwise.
void AddDevicePorts(snd_ctl_t* control, int card, int device, const std::string& cardName,
                    std::vector<RawPort>& ports) {
  snd_rawmidi_info_t* raw = nullptr;
  if (snd_rawmidi_info_malloc(&raw) < 0) return;
  const InfoHandle info(raw);
  const int inputs = SubdeviceCount(control, raw, device, SND_RAWMIDI_STREAM_INPUT);
  const int outputs = SubdeviceCount(control, raw, device, SND_RAWMIDI_STREAM_OUTPUT);
  const int subs = inputs > outputs ? inputs : outputs;
  for (int sub = 0; sub < subs; ++sub) {
    RawPort port{
        .Value = {},
        .Name = {},
        .CardName = cardName,
        .Card = card,
        .Device = device,
        .Subdevice = sub,
        .Input = sub < inputs && SubdeviceHas(control, raw, device, sub, SND_RAWMIDI_STREAM_INPUT),
        .Output = false};
    const bool output =
        sub < outputs && SubdeviceHas(control, raw, device, sub, SND_RAWMIDI_STREAM_OUTPUT);
    port.Output = output;
    // The names of the direction last asked; ask again for input when the port has it.
    if (port.Input && output) SubdeviceHas(control, raw, device, sub, SND_RAWMIDI_STREAM_INPUT);
    if (!port.Input && !output) continue;
    const std::string name = snd_rawmidi_info_get_name(raw);
    const std::string subName = snd_rawmidi_info_get_subdevice_name(raw);
    const std::string prefix = "hw:" + std::to_string(card) + "," + std::to_string(device);
    if (sub == 0 && subName.empty()) {
      port.Value = prefix;
      port.Name = subs > 1 ? name + " (" + std::to_string(subs) + " subdevices)" : name;
      ports.push_back(std::move(port));
      return;
    }
    port.Value = prefix + "," + std::to_string(sub);
    port.Name = subName.empty() ? name : subName;
    ports.push_back(std::move(port));
  }
}

void AddCardPorts(int card, std::vector<RawPort>& ports) {
  const ControlHandle control = OpenControl(card);
  if (!control) return;
  const std::string cardName = AlsaCardName(card);
  int device = -1;
  while (snd_ctl_rawmidi_next_device(control.get(), &device) == 0 && device >= 0) {
    AddDevicePorts(control.get(), card, device, cardName, ports);
  }
}

}  // namespace

std::vector<RawPort> FindAlsaRawPorts() {
  SilenceAlsaErrors();
  std::vector<RawPort> ports;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) AddCardPorts(card, ports);
  return ports;
}

std::optional<RawPort> FindAlsaRawPort(const RawPortName& name) {
  SilenceAlsaErrors();
  std::optional<int> card = name.CardNumber();
  if (!card) {
    const int index = snd_card_get_index(name.Card.c_str());
    if (index < 0) return std::nullopt;
    card = index;
  }
  std::vector<RawPort> ports;
  AddCardPorts(*card, ports);
  const int sub = name.Subdevice.value_or(0);
  for (RawPort& port : ports) {
    if (port.Device == name.Device && port.Subdevice == sub) return std::move(port);
  }
  return std::nullopt;
}

std::string AlsaCardName(int card) {
  char* name = nullptr;
  if (snd_card_get_name(card, &name) < 0 || name == nullptr) return {};
  std::string text(name);
  std::free(name);
  return text;
}

std::optional<SoundCard> FindSoundCard(int number) {
  SilenceAlsaErrors();
  const ControlHandle control = OpenControl(number);
  if (!control) return std::nullopt;
  snd_ctl_card_info_t* raw = nullptr;
  if (snd_ctl_card_info_malloc(&raw) < 0) return std::nullopt;
  const CardInfoHandle info(raw);
  if (snd_ctl_card_info(control.get(), raw) < 0) return std::nullopt;
  return SoundCard{.Number = number,
                   .Id = snd_ctl_card_info_get_id(raw),
                   .Name = snd_ctl_card_info_get_name(raw),
                   .LongName = snd_ctl_card_info_get_longname(raw)};
}

std::vector<SoundCard> FindSoundCards() {
  SilenceAlsaErrors();
  std::vector<SoundCard> cards;
  int number = -1;
  while (snd_card_next(&number) == 0 && number >= 0) {
    if (std::optional<SoundCard> card = FindSoundCard(number)) cards.push_back(std::move(*card));
  }
  return cards;
}

std::string DirectionText(bool input, bool output) {
  return std::string(input ? "I" : "") + (output ? "O" : "");
}

}  // namespace varnelodium
