// --list: the MIDI inputs this machine has (driver/midi_in/input_list.h finds them), printed on
// standard output as a table for people or as one line of JSON for scripts.
#pragma once

#include <cstdio>

#include "driver/midi_in/input_list.h"

namespace varnelodium {

// The listing, section by section, or "No MIDI inputs found.", with every name made safe for
// the terminal. Returns false when `out` could not be written.
bool PrintMidiInputs(std::FILE* out, const MidiInputs& inputs);

// The same as one JSON document: {"inputs": [{"kind", "value", "name", "direction"}, ...]}, the
// names as the devices give them (JSON escapes what a terminal would act on). Returns false
// when `out` could not be written.
bool PrintMidiInputsJson(std::FILE* out, const MidiInputs& inputs);

// --list: finds and prints; the exit status (0, or 1 when the listing could not be written).
int ListMidiInputs(std::FILE* out, bool json = false);

}  // namespace varnelodium
