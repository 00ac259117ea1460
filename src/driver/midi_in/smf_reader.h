// The reader of Standard MIDI Files: turns a file's tracks into the bytes a sequencer playing it
// would send down a MIDI cable, with the time each message is due.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

#include "driver/midi_in/timed_messages.h"

namespace varnelodium {

// A file that is truncated or not a valid MIDI file. The message says where it went wrong, as in
// "track 2, byte 1234: ...", with byte offsets counted from the start of the file.
class SmfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads formats 0 and 1 (all tracks merged by time, under one tempo map) and format 2 (each track
// a song of its own with its own tempo map, one after another). The result holds every channel
// message with its own status byte, System Exclusive events as F0 and their data, escape events
// as the raw bytes they carry, and no meta event. Messages due at the same time keep the order of
// their tracks, and within a track the order of the file. Throws SmfError.
TimedMessages ReadSmf(std::span<const std::uint8_t> file);

}  // namespace varnelodium
