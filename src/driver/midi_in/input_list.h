// The MIDI inputs this machine has, each with the --midi-in value that selects it: what --list
// prints (control/input_listing.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnelodium {

struct MidiInput {
  std::string Value;      // what to give --midi-in
  std::string Name;       // what the device calls itself, as it does: not yet safe to print
  std::string Direction;  // "I", "O" or "IO", as amidi -l shows it
};

// One kind's section of the listing.
struct InputSection {
  std::string_view Title;
  std::vector<MidiInput> Inputs;
  std::string_view Key;  // the kind in the JSON listing: "raw", "sequencer", "serial"
};
using MidiInputs = std::vector<InputSection>;

// The discovery below reads the system below `root` ("" for the machine itself, a directory
// made by a test otherwise); the values it gives are the paths a user would type.

// The ALSA raw MIDI ports that have an input direction, as "hw:C,D[,S]" with the names amidi -l
// shows; where libasound finds no card (no control device may be opened), the raw nodes below.
std::vector<MidiInput> FindRawMidiPorts();

// The ALSA raw MIDI nodes /dev/snd/midiC<card>D<device>, named from /proc/asound (the card's
// name from cards or its id, the port's from the first line of card<N>/midi<D>).
std::vector<MidiInput> FindRawMidiNodes(const std::string& root);

// Whether the serial port /dev/`name` has a UART behind it: the kernel makes ttyS0 to ttyS3 and
// more whether or not there is one, and gives those without one the type unknown (0). The type
// is read from sysfs, which opens nothing (opening a serial port raises its modem lines), and
// where sysfs does not tell it, asked of the driver (TIOCGSERIAL).
bool SerialPortHasUart(const std::string& root, const std::string& name);

// USB serial and modem ports (/dev/ttyUSB*, /dev/ttyACM*), named after the USB device where
// sysfs tells it, and the ports /dev/ttyS* that have a UART.
std::vector<MidiInput> FindSerialPorts(const std::string& root);

// True when the ALSA sequencer can be opened.
bool SequencerAvailable();

// The sequencer's readable ports as "seq:CLIENT:PORT" with "client name: port name", and
// whether the sequencer is there at all.
std::vector<MidiInput> FindSequencerPorts(bool& present);

// Every kind's inputs on this machine, in the order of the table of kinds.
MidiInputs FindMidiInputs();

}  // namespace varnelodium
