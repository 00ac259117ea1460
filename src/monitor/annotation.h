// The annotation beside an event line: the standard MIDI reading of the whole message that the
// line's byte began, with its arrival time, for the screen only. The bytes the decoder takes go
// through the MIDI parser beside it; the decoder's own lines stay as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/types.h"
#include "midi/names.h"
#include "midi/parser.h"

namespace varnelodium {

// "   1.234 C4 vel 64": the seconds since `origin` to the millisecond, in 8 columns and a blank,
// then the reading.
std::string AnnotationLine(Duration sinceOrigin, std::string_view reading);

class Annotator {
 public:
  struct Note {
    std::uint64_t Line;  // the number of the event line it belongs beside
    std::string Text;
  };

  // Starts afresh: no message open, times counted from `origin`.
  void Reset(MonoTime origin);
  void SetNaming(midi::NoteNaming naming) { naming_ = naming; }

  // One byte the decoder took, with the number its event line gets if it makes one (the next
  // line's), and the clock that says when it came: it is read only where a message begins with
  // the byte, as no other byte's time is shown; without a clock the time is MonoTime{}. The
  // annotations of the messages the byte completes go into `notes`; the line of each is the first
  // line of its message (the status byte's, or the first data byte's under running status). With
  // `notes` null the parser only follows the stream.
  void Byte(std::uint8_t byte, std::uint64_t line, Clock* clock, std::vector<Note>* notes);
  // Byte without a clock or notes, for each byte while nothing is annotated: the parser follows
  // the stream, so that annotations can begin at any byte, and no text is made.
  void Follow(std::uint8_t byte, std::uint64_t line);
  // The byte given to the last Byte made no event line (0xFE, a data byte no status claims):
  // a message that began with it has no line to stand beside.
  void NoLineFor(std::uint64_t line);

 private:
  // The one path that steps the parser and keeps the open message's start. With `kShow` the
  // messages the byte completes are annotated into `notes` (when not null) and the clock is read
  // where a message begins; without it the stream is only followed, and no text is made.
  template <bool kShow>
  void Step(std::uint8_t byte, std::uint64_t line, Clock* clock, std::vector<Note>* notes);

  midi::Parser parser_;
  midi::NoteNaming naming_ = midi::NoteNaming::MiddleC4;
  MonoTime origin_{};
  // The message that is open: the line of its first byte, and when that byte came.
  bool start_known_ = false;
  std::uint64_t start_line_ = 0;
  MonoTime start_time_{};
};

}  // namespace varnelodium
