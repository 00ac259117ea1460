#include "driver/midi_in/open_source.h"

namespace varnelodium {

std::unique_ptr<MidiSource> MakeRawSource(const std::string& path, const SourceOptions&) {
  throw SourceError(path + ": not available in this build");
}

}  // namespace varnelodium
