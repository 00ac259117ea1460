// The loop of --dump: every byte of the input to standard output, until the input ends.
#pragma once

#include "core/types.h"

namespace varnelodium {

struct ProgramState;
class MessageSink;

// Reads the interface until its input is exhausted. Without `messages` each message goes through
// the decoder as event lines; with it, the bytes go to the MIDI 1.0 parser in batches (as many
// as are waiting), each stamped with its time since `opened`. Returns early when standard output
// fails.
void DumpUntilTheInputEnds(ProgramState& state, MessageSink* messages, MonoTime opened);

}  // namespace varnelodium
