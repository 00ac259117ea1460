// JSON Lines: one object a message, for scripts.
//
//   {"time":1.234567,"source":"keys","kind":"note_on","channel":1,"bytes":[144,60,64],
//    "running_status":true,"note":60,"note_name":"C4","velocity":64}
//
// Always: time (seconds since the input was opened, to the microsecond), kind (KindName()),
// bytes (with the status byte in front where it came by running status). Where they apply:
// source (when the format has one), channel (1 to 16; Incomplete channel messages too),
// running_status (only true), continues (only true: a piece of a long SysEx, more follows), and
// by kind:
//   note_off, note_on     note, note_name, velocity
//   poly_pressure         note, note_name, pressure
//   control_change        controller, controller_name, value
//   program_change        program (0 to 127)
//   channel_pressure      pressure
//   pitch_bend            bend (-8192 to 8191)
//   sysex                 length; in its first piece manufacturer_id ("41", "00 20 29") and
//                         manufacturer (when the name is known)
//   mtc_quarter_frame     mtc_type (0 to 7), mtc_value (0 to 15)
//   song_position         song_position (MIDI beats)
//   song_select           song
//   incomplete            length
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "midi/message.h"
#include "midi/names.h"

namespace varnelodium::midi {

class JsonFormat {
 public:
  // source: the "source" of every line (any text; invalid UTF-8 is replaced), or none.
  explicit JsonFormat(NoteNaming naming = NoteNaming::MiddleC4,
                      std::optional<std::string_view> source = std::nullopt);

  // Appends the message's line, with its line feed.
  void Append(std::string& out, const Message& message, std::chrono::microseconds time) const;

 private:
  NoteNaming naming_;
  std::string source_field_;  // ,"source":"..." ready to append, or empty
};

// `json` (a dump of JSON text, UTF-8) with DEL and the C1 controls, U+0080 to U+009F, written
// as \u escapes: JSON lets them stand in a string, and a terminal may act on them.
std::string WithTerminalControlsEscaped(std::string json);

}  // namespace varnelodium::midi
