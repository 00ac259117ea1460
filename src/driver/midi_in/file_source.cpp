#include "driver/midi_in/open_source.h"

namespace varnelodium {

std::unique_ptr<MidiSource> MakeFileSource(const std::string& path, double) {
  throw SourceError(path + ": not available in this build");
}

}  // namespace varnelodium
