// The ALSA raw MIDI ports of this machine, found through each card's control device the way
// amidi -l finds them: one entry per port, "hw:C,D" for a device whose subdevices have no names
// of their own (snd-virmidi's 16, say) and "hw:C,D,S" for each subdevice of one whose subdevices
// are named (the sockets of a multi-port USB interface).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/midi_in/card_return.h"
#include "driver/midi_in/raw_port_name.h"

namespace varnelodium {

struct RawPort {
  std::string Value;     // "hw:1,0" or "hw:1,0,2"
  std::string Name;      // the port's name as amidi -l shows it
  std::string CardName;  // the card's name (snd_card_get_name), by which it is found again
  int Card = 0;
  int Device = 0;
  int Subdevice = 0;
  bool Input = false;
  bool Output = false;
};

// Every raw MIDI port of every card, in the order of card, device and subdevice.
std::vector<RawPort> FindAlsaRawPorts();

// The port that `name` names, when the machine has it: "hw:C,D" the device as the list shows it,
// "hw:C,D,S" any subdevice the device has, listed apart or not.
std::optional<RawPort> FindAlsaRawPort(const RawPortName& name);

// The name of card `card`, or empty when there is no such card.
std::string AlsaCardName(int card);

// Card `number` with its id and names, when there is such a card.
std::optional<SoundCard> FindSoundCard(int number);

// Every card there is now, in the order of their numbers.
std::vector<SoundCard> FindSoundCards();

// "I", "O" or "IO".
std::string DirectionText(bool input, bool output);

}  // namespace varnelodium
