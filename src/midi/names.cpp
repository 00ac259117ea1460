#include "midi/names.h"

#include <array>

#include "midi/status_bytes.h"

namespace varnelodium::midi {

namespace {

constexpr std::array<std::string_view, kKindCount> kKindNames = {
    "note_off",       "note_on",        "poly_pressure",
    "control_change", "program_change", "channel_pressure",
    "pitch_bend",     "sysex",          "mtc_quarter_frame",
    "song_position",  "song_select",    "tune_request",
    "clock",          "start",          "continue",
    "stop",           "active_sensing", "reset",
    "undefined",      "stray",          "incomplete",
};

// "C#-1" is the longest: four characters. Octaves run from -2 to 9, one digit each.
struct NoteNames {
  std::array<std::array<char, 4>, 128> Text{};
  std::array<std::uint8_t, 128> Length{};

  constexpr explicit NoteNames(int octaveOfNoteZero) {
    constexpr std::string_view kPitch[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                             "F#", "G",  "G#", "A",  "A#", "B"};
    for (int note = 0; note < 128; ++note) {
      std::size_t length = 0;
      for (const char c : kPitch[note % 12]) Text[note][length++] = c;
      const int octave = note / 12 + octaveOfNoteZero;
      if (octave < 0) Text[note][length++] = '-';
      Text[note][length++] = static_cast<char>('0' + (octave < 0 ? -octave : octave));
      Length[note] = static_cast<std::uint8_t>(length);
    }
  }
  constexpr std::string_view operator[](int note) const {
    return std::string_view(Text[note].data(), Length[note]);
  }
};

constexpr NoteNames kMiddleC4Names(-1);
constexpr NoteNames kMiddleC3Names(-2);

constexpr std::array<std::string_view, 128> kControllerNames = {
    "Bank Select",                       // 0
    "Modulation Wheel",                  // 1
    "Breath Controller",                 // 2
    "Undefined",                         // 3
    "Foot Controller",                   // 4
    "Portamento Time",                   // 5
    "Data Entry MSB",                    // 6
    "Channel Volume",                    // 7
    "Balance",                           // 8
    "Undefined",                         // 9
    "Pan",                               // 10
    "Expression",                        // 11
    "Effect Control 1",                  // 12
    "Effect Control 2",                  // 13
    "Undefined",                         // 14
    "Undefined",                         // 15
    "General Purpose Controller 1",      // 16
    "General Purpose Controller 2",      // 17
    "General Purpose Controller 3",      // 18
    "General Purpose Controller 4",      // 19
    "Undefined",                         // 20
    "Undefined",                         // 21
    "Undefined",                         // 22
    "Undefined",                         // 23
    "Undefined",                         // 24
    "Undefined",                         // 25
    "Undefined",                         // 26
    "Undefined",                         // 27
    "Undefined",                         // 28
    "Undefined",                         // 29
    "Undefined",                         // 30
    "Undefined",                         // 31
    "Bank Select LSB",                   // 32
    "Modulation Wheel LSB",              // 33
    "Breath Controller LSB",             // 34
    "Undefined LSB",                     // 35
    "Foot Controller LSB",               // 36
    "Portamento Time LSB",               // 37
    "Data Entry LSB",                    // 38
    "Channel Volume LSB",                // 39
    "Balance LSB",                       // 40
    "Undefined LSB",                     // 41
    "Pan LSB",                           // 42
    "Expression LSB",                    // 43
    "Effect Control 1 LSB",              // 44
    "Effect Control 2 LSB",              // 45
    "Undefined LSB",                     // 46
    "Undefined LSB",                     // 47
    "General Purpose Controller 1 LSB",  // 48
    "General Purpose Controller 2 LSB",  // 49
    "General Purpose Controller 3 LSB",  // 50
    "General Purpose Controller 4 LSB",  // 51
    "Undefined LSB",                     // 52
    "Undefined LSB",                     // 53
    "Undefined LSB",                     // 54
    "Undefined LSB",                     // 55
    "Undefined LSB",                     // 56
    "Undefined LSB",                     // 57
    "Undefined LSB",                     // 58
    "Undefined LSB",                     // 59
    "Undefined LSB",                     // 60
    "Undefined LSB",                     // 61
    "Undefined LSB",                     // 62
    "Undefined LSB",                     // 63
    "Sustain",                           // 64
    "Portamento On/Off",                 // 65
    "Sostenuto",                         // 66
    "Soft Pedal",                        // 67
    "Legato Footswitch",                 // 68
    "Hold 2",                            // 69
    "Sound Variation",                   // 70
    "Timbre/Harmonic Intensity",         // 71
    "Release Time",                      // 72
    "Attack Time",                       // 73
    "Brightness",                        // 74
    "Decay Time",                        // 75
    "Vibrato Rate",                      // 76
    "Vibrato Depth",                     // 77
    "Vibrato Delay",                     // 78
    "Sound Controller 10",               // 79
    "General Purpose Controller 5",      // 80
    "General Purpose Controller 6",      // 81
    "General Purpose Controller 7",      // 82
    "General Purpose Controller 8",      // 83
    "Portamento Control",                // 84
    "Undefined",                         // 85
    "Undefined",                         // 86
    "Undefined",                         // 87
    "High Resolution Velocity Prefix",   // 88
    "Undefined",                         // 89
    "Undefined",                         // 90
    "Reverb Depth",                      // 91: Effects 1 Depth
    "Tremolo Depth",                     // 92: Effects 2 Depth
    "Chorus Depth",                      // 93: Effects 3 Depth
    "Celeste Depth",                     // 94: Effects 4 Depth
    "Phaser Depth",                      // 95: Effects 5 Depth
    "Data Increment",                    // 96
    "Data Decrement",                    // 97
    "NRPN LSB",                          // 98
    "NRPN MSB",                          // 99
    "RPN LSB",                           // 100
    "RPN MSB",                           // 101
    "Undefined",                         // 102
    "Undefined",                         // 103
    "Undefined",                         // 104
    "Undefined",                         // 105
    "Undefined",                         // 106
    "Undefined",                         // 107
    "Undefined",                         // 108
    "Undefined",                         // 109
    "Undefined",                         // 110
    "Undefined",                         // 111
    "Undefined",                         // 112
    "Undefined",                         // 113
    "Undefined",                         // 114
    "Undefined",                         // 115
    "Undefined",                         // 116
    "Undefined",                         // 117
    "Undefined",                         // 118
    "Undefined",                         // 119
    "All Sound Off",                     // 120
    "Reset All Controllers",             // 121
    "Local Control",                     // 122
    "All Notes Off",                     // 123
    "Omni Mode Off",                     // 124
    "Omni Mode On",                      // 125
    "Mono Mode On",                      // 126
    "Poly Mode On",                      // 127
};

struct Manufacturer {
  std::uint8_t Id[3];  // one-byte IDs in Id[0]; three-byte ones are 00 Id[1] Id[2]
  std::string_view Name;
};

constexpr Manufacturer kManufacturers[] = {
    {{0x01}, "Sequential Circuits"},
    {{0x04}, "Moog"},
    {{0x06}, "Lexicon"},
    {{0x07}, "Kurzweil"},
    {{0x0F}, "Ensoniq"},
    {{0x10}, "Oberheim"},
    {{0x11}, "Apple"},
    {{0x13}, "Digidesign"},
    {{0x18}, "E-mu"},
    {{0x33}, "Clavia"},
    {{0x40}, "Kawai"},
    {{0x41}, "Roland"},
    {{0x42}, "Korg"},
    {{0x43}, "Yamaha"},
    {{0x44}, "Casio"},
    {{0x47}, "Akai"},
    {{0x4C}, "Sony"},
    {{0x51}, "Fostex"},
    {{0x52}, "Zoom"},
    {{0x7D}, "Non-Commercial"},
    {{0x7E}, "Universal Non-Real Time"},
    {{0x7F}, "Universal Real Time"},
    {{0x00, 0x00, 0x0E}, "Alesis"},
    {{0x00, 0x00, 0x41}, "Microsoft"},
    {{0x00, 0x00, 0x66}, "Mackie"},
    {{0x00, 0x01, 0x05}, "M-Audio"},
    {{0x00, 0x01, 0x0C}, "Line 6"},
    {{0x00, 0x20, 0x29}, "Focusrite/Novation"},
    {{0x00, 0x20, 0x32}, "Behringer"},
    {{0x00, 0x20, 0x33}, "Access Music"},
    {{0x00, 0x20, 0x3C}, "Elektron"},
    {{0x00, 0x20, 0x6B}, "Arturia"},
    {{0x00, 0x21, 0x09}, "Native Instruments"},
    {{0x00, 0x21, 0x1D}, "Ableton"},
};

}  // namespace

std::string_view KindName(MessageKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<MessageKind> KindFromName(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<MessageKind>(i);
  }
  return std::nullopt;
}

std::optional<NoteNaming> NoteNamingFromText(std::string_view text) {
  if (text == "C4" || text == "c4") return NoteNaming::MiddleC4;
  if (text == "C3" || text == "c3") return NoteNaming::MiddleC3;
  return std::nullopt;
}

std::string_view NoteName(int note, NoteNaming naming) {
  const int index = note & 0x7F;
  return naming == NoteNaming::MiddleC3 ? kMiddleC3Names[index] : kMiddleC4Names[index];
}

std::string_view ControllerName(int controller) {
  return kControllerNames[controller & 0x7F];
}

std::size_t ManufacturerIdLength(std::span<const std::uint8_t> idBytes) {
  const std::size_t length = !idBytes.empty() && idBytes[0] == 0x00 ? 3 : 1;
  if (idBytes.size() < length) return 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (IsStatus(idBytes[i])) return 0;
  }
  return length;
}

std::string_view ManufacturerName(std::span<const std::uint8_t> idBytes) {
  const std::size_t length = ManufacturerIdLength(idBytes);
  if (length == 0) return {};
  for (const Manufacturer& maker : kManufacturers) {
    const bool threeBytes = maker.Id[0] == 0x00;
    if (threeBytes != (length == 3)) continue;
    if (length == 1 ? maker.Id[0] == idBytes[0]
                    : maker.Id[1] == idBytes[1] && maker.Id[2] == idBytes[2]) {
      return maker.Name;
    }
  }
  return {};
}

}  // namespace varnelodium::midi
