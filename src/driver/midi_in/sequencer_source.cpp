#include "driver/midi_in/open_source.h"

namespace varnelodium {

std::unique_ptr<MidiSource> MakeSequencerSource(const std::string& spec) {
  throw SourceError(spec + ": not available in this build");
}

}  // namespace varnelodium
