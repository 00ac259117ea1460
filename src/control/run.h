// The run sequence that the program and its tests share: the body runs until the program ends
// (Quit, a failure, a signal, or anything else that unwinds it), then everything is released.
#pragma once

#include <functional>

#include "core/program_end.h"

namespace varnelodium {

struct ProgramState;

// Runs `body` and returns how the program ended, after ReleaseEverything. A body that returns
// ends with status 0; an exception other than ProgramEnd (an input that cannot be read any more,
// say) ends it with its message and status 1. Signals no longer interrupt once the body is left.
// Running out of memory ends it the same way, with kOutOfMemory.
ProgramEnd RunUntilEnd(ProgramState& state, const std::function<void()>& body);

inline constexpr const char* kOutOfMemory =
    "out of memory: the system refused the memory the program needed";

}  // namespace varnelodium
