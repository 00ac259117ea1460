// The values carried by a message's data bytes, as the formats show them.
#pragma once

#include <cstddef>

#include "midi/message.h"

namespace varnelodium::midi {

// Byte `index` of the message (0 is the status), or 0 when the message is shorter.
inline int DataByte(const Message& message, std::size_t index) {
  return index < message.Bytes.size() ? message.Bytes[index] : 0;
}
// Pitch Bend: the 14-bit value less the centre, -8192 to 8191.
inline int BendValue(const Message& message) {
  return (DataByte(message, 1) | DataByte(message, 2) << 7) - 8192;
}
// Song Position Pointer: in MIDI beats (sixteenth notes) from the start of the song.
inline int SongPositionBeats(const Message& message) {
  return DataByte(message, 1) | DataByte(message, 2) << 7;
}
// MTC Quarter Frame: which part of the time code (0 frames low nibble ... 7 hours high nibble
// and rate) and its four bits.
inline int MtcType(const Message& message) {
  return DataByte(message, 1) >> 4;
}
inline int MtcValue(const Message& message) {
  return DataByte(message, 1) & 0x0F;
}

// The bytes after F0 in the first piece of a SysEx, where its manufacturer ID is; empty for a
// later piece.
inline std::span<const std::uint8_t> SysExBody(const Message& message) {
  if (message.Bytes.empty() || message.Bytes[0] != kSystemExclusive) return {};
  return message.Bytes.subspan(1);
}

}  // namespace varnelodium::midi
