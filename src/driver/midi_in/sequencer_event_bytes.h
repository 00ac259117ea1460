// Sequencer events turned back into the bytes a MIDI cable would carry.
#pragma once

#include <alsa/asoundlib.h>

#include <array>
#include <cstdint>
#include <span>

namespace varnelodium {

class SequencerEventBytes {
 public:
  // Throws SourceError when libasound cannot make its converter.
  SequencerEventBytes();
  ~SequencerEventBytes();
  SequencerEventBytes(const SequencerEventBytes&) = delete;
  SequencerEventBytes& operator=(const SequencerEventBytes&) = delete;

  // The bytes of one event: every channel message with its own status byte (no running status),
  // a System Exclusive piece exactly as it came. Empty for events that carry no MIDI message
  // (queue control, port announcements, notes with a duration). The span points into this
  // object or into the event, and stays valid until the next call or until the event goes.
  std::span<const std::uint8_t> Convert(const snd_seq_event_t& event);

 private:
  snd_midi_event_t* coder_ = nullptr;
  // The longest message libasound makes from one event: a registered parameter, four
  // control changes of three bytes.
  std::array<std::uint8_t, 16> message_{};
};

}  // namespace varnelodium
