#include "driver/midi_in/sequencer_event_bytes.h"

#include <string>

#include "driver/emulation/midi_source.h"

namespace varnelodium {

SequencerEventBytes::SequencerEventBytes() {
  // The coder is only used from events to bytes, which needs no buffer of its own.
  const int result = snd_midi_event_new(0, &coder_);
  if (result < 0) {
    throw SourceError(std::string("the ALSA sequencer's MIDI converter could not be made: ") +
                      snd_strerror(result));
  }
  snd_midi_event_no_status(coder_, 1);
}

SequencerEventBytes::~SequencerEventBytes() {
  snd_midi_event_free(coder_);
}

std::span<const std::uint8_t> SequencerEventBytes::Convert(const snd_seq_event_t& event) {
  if (event.type == SND_SEQ_EVENT_SYSEX) {
    // A piece of a System Exclusive message: its bytes are passed on as they are, however long,
    // so that the pieces of a long message follow one another unchanged.
    if ((event.flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE ||
        event.data.ext.ptr == nullptr) {
      return {};
    }
    return {static_cast<const std::uint8_t*>(event.data.ext.ptr), event.data.ext.len};
  }
  const long length =
      snd_midi_event_decode(coder_, message_.data(), static_cast<long>(message_.size()), &event);
  if (length <= 0) return {};
  return {message_.data(), static_cast<std::size_t>(length)};
}

}  // namespace varnelodium
