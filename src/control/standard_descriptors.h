// Standard input, output and error that the program was started without (`<&-`, `2>&-`) are
// opened on /dev/null before anything else is opened, so that no descriptor the program opens
// later (the signal pipe, the MIDI input, monitor.dat) takes their number and is read from or
// written to by mistake.
#pragma once

namespace varnelodium {

// Returns false when a closed one could not be opened: the program must not go on then.
bool OpenClosedStandardDescriptors();

}  // namespace varnelodium
