// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program the same clean way as a failure: the
// handler only records the signal; the program notices it at its next pass or wait and unwinds as
// a ProgramEnd with exit status 128 + the signal number. A signal that was ignored when the
// program started (nohup, a background job of a shell) stays ignored.
#pragma once

#include <optional>

#include "core/program_end.h"

namespace varnelodium {

void InstallSignalHandlers();
// Readable once a terminating signal has arrived, for the program's waits to watch; -1 before
// InstallSignalHandlers and once the program is ending.
int SignalDescriptor();
// True once a terminating signal has arrived. Cheap enough to ask between any two bytes.
bool Signalled();
// Throws ProgramEnd when a terminating signal has arrived, unless the program is already ending.
void EndIfSignalled();
// The end that a terminating signal makes once one has arrived, also while the program is ending.
std::optional<ProgramEnd> SignalEnd();
// From here on the program is ending: signals no longer interrupt it.
void SetEnding();

// --dump on a pipe or terminal: from the moment a terminating signal arrives, standard output is
// /dev/null, so that a write blocked on a reader that takes nothing returns at once and what was
// not written yet is dropped. A regular file cannot block and keeps all of its output.
void DropOutputOnSignal();

}  // namespace varnelodium
