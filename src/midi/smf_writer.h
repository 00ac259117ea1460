// Standard MIDI File writing for a capture: one track of format 0 that grows at its end. The file
// is laid out so that each write-out touches only the end of the track and its length field:
//
//   header (kSmfHeaderLength bytes, with the track's length at kSmfTrackLengthOffset)
//   tempo event, then the events, then an end-of-track event (kSmfEndOfTrackLength bytes with a
//   delta of 0; the last one of all may carry a longer delta)
//
// Times are ticks of one millisecond: 120 beats a minute (500,000 microseconds a quarter note) at
// kSmfDivision ticks a quarter note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/message.h"

namespace varnelodium::midi {

inline constexpr std::uint16_t kSmfDivision = 500;
inline constexpr std::uint32_t kSmfMicrosPerQuarter = 500000;
inline constexpr std::size_t kSmfHeaderLength = 22;       // MThd chunk and the MTrk chunk's header
inline constexpr std::size_t kSmfTrackLengthOffset = 18;  // the MTrk chunk's 32-bit length
inline constexpr std::size_t kSmfEndOfTrackLength = 4;    // 00 FF 2F 00

// The header of a file of one track with `trackLength` bytes of events.
std::vector<std::uint8_t> SmfHeader(std::uint32_t trackLength);
// The track's length field alone, as it stands at kSmfTrackLengthOffset.
void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value);
// A variable-length quantity, as delta times and event lengths are written.
void AppendVarLen(std::vector<std::uint8_t>& out, std::uint32_t value);

// Turns the messages of the parser into track events, each at its tick.
class SmfTrackWriter {
 public:
  // The first event of the track, the tempo, at tick 0.
  void AppendTempo(std::vector<std::uint8_t>& out);
  // One message at `tick` (not earlier than the last one's). A channel message becomes a channel
  // event, under running status when the event before it had the same status; a SysEx an F0
  // event (its later pieces F7 events); everything else an F7 escape event that carries its bytes
  // as they are.
  void AppendMessage(std::vector<std::uint8_t>& out, std::uint64_t tick, const Message& message);
  // An end-of-track event at `tick`, or right after the last event when that is later.
  void AppendEndOfTrack(std::vector<std::uint8_t>& out, std::uint64_t tick) const;
  std::uint64_t LastTick() const { return last_tick_; }

 private:
  void AppendDelta(std::vector<std::uint8_t>& out, std::uint64_t tick);

  std::uint64_t last_tick_ = 0;
  std::uint8_t running_ = 0;  // the status of the last event when it was a channel event
};

}  // namespace varnelodium::midi
