// A MIDI 1.0 message as the parser delivers it, and its kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "midi/status_bytes.h"

namespace varnelodium::midi {

// What a message is. The names that KindName() gives are those of the JSON output and of --hide.
enum class MessageKind : std::uint8_t {
  NoteOff,          // 8n
  NoteOn,           // 9n
  PolyPressure,     // An
  ControlChange,    // Bn
  ProgramChange,    // Cn
  ChannelPressure,  // Dn
  PitchBend,        // En
  SysEx,            // F0 ... F7, or a piece of a long one (see Message::Continues)
  MtcQuarterFrame,  // F1
  SongPosition,     // F2
  SongSelect,       // F3
  TuneRequest,      // F6
  Clock,            // F8
  Start,            // FA
  Continue,         // FB
  Stop,             // FC
  ActiveSensing,    // FE
  Reset,            // FF
  Undefined,        // F4, F5, F9, FD
  Stray,            // a data byte without running status, or F7 without a SysEx
  Incomplete,       // the bytes of a message that another status byte or the end cut short
};
inline constexpr int kKindCount = 21;

// One message. Bytes points into the parser's buffer (or the input) and is valid only during the
// call of the sink that receives it; copy what must outlive that.
struct Message {
  MessageKind Kind = MessageKind::Stray;
  // The status byte the message belongs to: the one in front of it, or the running status it was
  // received under; 0xF0 for every piece of a SysEx, 0 for a stray data byte. A message with a
  // status of 0x80 to 0xEF (an Incomplete one too) is a channel message of channel Status & 0x0F.
  std::uint8_t Status = 0;
  std::uint8_t Channel = 0;  // 0 to 15 for channel messages, else 0
  // The message's bytes, with the status byte put in front when it came by running status.
  std::span<const std::uint8_t> Bytes;
  bool RunningStatus = false;  // the status byte was not received but taken from running status
  // A piece of a SysEx longer than the parser's cap: more of the same SysEx follows. Only the first
  // piece begins with F0; the last (Continues false) ends with F7, or is Incomplete.
  bool Continues = false;
};

inline bool HasChannel(const Message& message) {
  return IsChannelStatus(message.Status);
}

}  // namespace varnelodium::midi
