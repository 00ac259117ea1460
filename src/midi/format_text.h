// Text for people: one line a message, and the short reading beside an event line on the screen.
#pragma once

#include <chrono>
#include <string>

#include "midi/message.h"
#include "midi/names.h"

namespace varnelodium::midi {

// Appends one line, with its line feed, in fixed-width columns: seconds since the input was opened
// (to the millisecond), kind, channel, what the message says, and its bytes in hex (the first 16,
// then "..."):
//      0.000  note_on           ch 1   C4 (60) velocity 64        90 3C 40
//      0.021  clock                                               F8
void AppendMessageLine(std::string& out, const Message& message, std::chrono::microseconds time,
                       NoteNaming naming);

inline constexpr std::size_t kAnnotationWidth = 28;

// What the message says in at most kAnnotationWidth characters, for the screen beside its event
// line: "C4 vel 64", "E4 = Note OFF" (Note On with velocity 0), "Sustain 127", "bend -1234",
// "pos 16 beats", "SysEx 24 bytes Roland". The caller adds the time.
std::string AnnotationText(const Message& message, NoteNaming naming);

}  // namespace varnelodium::midi
