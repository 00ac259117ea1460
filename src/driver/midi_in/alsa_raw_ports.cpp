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

// Subdevice `sub` of a device as a port of its own, when the device has it in either direction:
// named as the subdevice is, or as the device when the subdevice has no name of its own.
struct Subdevice {
  RawPort Port;
  std::string DeviceName;
  bool Named = false;
};

std::optional<Subdevice> FindSubdevice(snd_ctl_t* control, snd_rawmidi_info_t* info, int card,
                                       int device, int sub, const std::string& cardName) {
  const bool input = SubdeviceHas(control, info, device, sub, SND_RAWMIDI_STREAM_INPUT);
  const bool output = SubdeviceHas(control, info, device, sub, SND_RAWMIDI_STREAM_OUTPUT);
  if (!input && !output) return std::nullopt;
  // The names of the direction last asked; ask again for input when the port has it.
  if (input && output) SubdeviceHas(control, info, device, sub, SND_RAWMIDI_STREAM_INPUT);
  const std::string deviceName = snd_rawmidi_info_get_name(info);
  const std::string subName = snd_rawmidi_info_get_subdevice_name(info);
  return Subdevice{.Port = {.Value = "hw:" + std::to_string(card) + "," + std::to_string(device) +
                                     "," + std::to_string(sub),
                            .Name = subName.empty() ? deviceName : subName,
                            .CardName = cardName,
                            .Card = card,
                            .Device = device,
                            .Subdevice = sub,
                            .Input = input,
                            .Output = output},
                   .DeviceName = deviceName,
                   .Named = !subName.empty()};
}

InfoHandle NewInfo() {
  snd_rawmidi_info_t* raw = nullptr;
  if (snd_rawmidi_info_malloc(&raw) < 0) return nullptr;
  return InfoHandle(raw);
}

// The ports of one device, as amidi -l lists them: the device as a whole when its first
// subdevice has no name of its own, each subdevice otherwise.
void AddDevicePorts(snd_ctl_t* control, int card, int device, const std::string& cardName,
                    std::vector<RawPort>& ports) {
  const InfoHandle info = NewInfo();
  if (!info) return;
  const int inputs = SubdeviceCount(control, info.get(), device, SND_RAWMIDI_STREAM_INPUT);
  const int outputs = SubdeviceCount(control, info.get(), device, SND_RAWMIDI_STREAM_OUTPUT);
  const int subs = inputs > outputs ? inputs : outputs;
  for (int sub = 0; sub < subs; ++sub) {
    std::optional<Subdevice> found =
        FindSubdevice(control, info.get(), card, device, sub, cardName);
    if (!found) continue;
    RawPort& port = found->Port;
    if (sub == 0 && !found->Named) {
      port.Value = "hw:" + std::to_string(card) + "," + std::to_string(device);
      port.Name = subs > 1 ? found->DeviceName + " (" + std::to_string(subs) + " subdevices)"
                           : found->DeviceName;
      ports.push_back(std::move(port));
      return;
    }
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
  if (!name.Subdevice) {
    // The device as --list shows it, which is its first subdevice.
    std::vector<RawPort> ports;
    AddCardPorts(*card, ports);
    for (RawPort& port : ports) {
      if (port.Device == name.Device && port.Subdevice == 0) return std::move(port);
    }
    return std::nullopt;
  }
  // Any subdevice the device has, whether --list shows it apart or the device as a whole.
  const ControlHandle control = OpenControl(*card);
  const InfoHandle info = NewInfo();
  if (!control || !info) return std::nullopt;
  std::optional<Subdevice> found = FindSubdevice(control.get(), info.get(), *card, name.Device,
                                                 *name.Subdevice, AlsaCardName(*card));
  if (!found) return std::nullopt;
  return std::move(found->Port);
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
