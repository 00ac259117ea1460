#include "driver/midi_in/open_source.h"

namespace varnelodium {

std::unique_ptr<MidiSource> MakeDemoSource(double) {
  throw SourceError("the demo stream: not available in this build");
}

}  // namespace varnelodium
