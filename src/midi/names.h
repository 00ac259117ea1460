// Names for people and scripts: kinds, notes, General MIDI controllers and SysEx manufacturers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "midi/message.h"

namespace varnelodium::midi {

// The name of a kind as the JSON output and --hide write it ("note_on", "active_sensing", ...).
std::string_view KindName(MessageKind kind);
std::optional<MessageKind> KindFromName(std::string_view name);

// Which octave number middle C (note 60) has: C4 (the common one, note 0 is C-1) or C3 (note 0 is
// C-2, as many Yamaha and Roland manuals write it).
enum class NoteNaming : std::uint8_t { MiddleC4, MiddleC3 };
// "C3" or "C4", as --middle-c takes it.
std::optional<NoteNaming> NoteNamingFromText(std::string_view text);
// "C4", "C#4", "A-1"; sharps only. note is 0 to 127.
std::string_view NoteName(int note, NoteNaming naming);

// The controller's name from the MIDI 1.0 controller list ("Bank Select", "Sustain",
// "All Notes Off", "Undefined"). controller is 0 to 127.
std::string_view ControllerName(int controller);

// The manufacturer of a SysEx from the ID after its F0: one byte, or 00 and two more. Empty when
// the ID is not in the table (or the bytes end before it).
std::string_view ManufacturerName(std::span<const std::uint8_t> idBytes);
// How many bytes the ID at the front of idBytes takes: 3 when it begins with 00, else 1; 0 when
// the bytes end before the ID does or it runs into F7.
std::size_t ManufacturerIdLength(std::span<const std::uint8_t> idBytes);

}  // namespace varnelodium::midi
