// What every way out does before the program exits, and the report of the end.
#pragma once

#include "core/program_end.h"

namespace varnelodium {

struct ProgramState;

// The log file and the record stored and closed, the printer closed, the interface out of UART
// mode, the terminal restored. Safe to call more than once. A failure to store either file becomes
// the end's failure when it had none, or is added to its detail.
void ReleaseEverything(ProgramState& state, ProgramEnd& end);

// Writes the report of `end` to standard error (nothing after Quit).
void ReportEnd(const ProgramEnd& end);

}  // namespace varnelodium
