// SIGINT, SIGTERM and SIGHUP end the program the same clean way as a failure: the handler only
// records the signal; the program notices it at its next pass or wait and unwinds as a ProgramEnd
// with exit status 128 + the signal number.
#pragma once

namespace varnelodium {

void InstallSignalHandlers();
// Readable once a terminating signal has arrived, for the program's waits to watch; -1 before
// InstallSignalHandlers and once the program is ending.
int SignalDescriptor();
// Throws ProgramEnd when a terminating signal has arrived, unless the program is already ending.
void EndIfSignalled();
// From here on the program is ending: signals no longer interrupt it.
void SetEnding();

}  // namespace varnelodium
