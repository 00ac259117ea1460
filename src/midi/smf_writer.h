// Standard MIDI File writing for a capture: one track of format 0 that grows at its end. The file
// is laid out so that each write-out touches only the end of the track and its length field:
//
//   header (kSmfHeaderLength bytes, with the track's length at kSmfTrackLengthOffset)
//   tempo event, then the events, then an end-of-track event (kSmfEndOfTrackLength bytes with a
//   delta of 0; the last one of all may carry a longer delta)
//
// Times are ticks of one millisecond: 120 beats a minute (500,000 microseconds a quarter note) at
// kSmfDivision ticks a quarter note.
//
// What a MIDI file's events cannot carry (real-time and system common messages, undefined, stray
// and cut-off bytes) goes in sequencer-specific meta events of the program's own: FF 7F, the
// length, kSmfOwnMark, then the bytes as they came. Other readers pass over meta events; the
// program's reader gives their bytes back. An empty sequencer-specific event (FF 7F 00) means
// nothing at all to any reader: it splits silences longer than a delta time holds, and stands
// where an end-of-track stood before a write-out went on past it.
#pragma once

#include <array>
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
// The most bytes a track's 32-bit length field can count.
inline constexpr std::uint64_t kSmfLongestTrack = 0xFFFFFFFF;
// The mark of the program's own sequencer-specific events: 7D, the maker's identifier for
// non-commercial use, and "Vnl", so that other programs' events with that identifier are told
// apart.
inline constexpr std::array<std::uint8_t, 4> kSmfOwnMark = {0x7D, 'V', 'n', 'l'};
// An event that means nothing, of kSmfEndOfTrackLength bytes: an empty sequencer-specific event
// with a delta of 0.
inline constexpr std::array<std::uint8_t, 4> kSmfNeutralEvent = {0x00, 0xFF, 0x7F, 0x00};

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
  // event (its later pieces F7 events); everything else an event of the program's own that
  // carries its bytes as they are. Returns true for the last.
  bool AppendMessage(std::vector<std::uint8_t>& out, std::uint64_t tick, const Message& message);
  // An end-of-track event at `tick`, or right after the last event when that is later.
  void AppendEndOfTrack(std::vector<std::uint8_t>& out, std::uint64_t tick) const;
  std::uint64_t LastTick() const { return last_tick_; }

 private:
  void AppendDelta(std::vector<std::uint8_t>& out, std::uint64_t tick);

  std::uint64_t last_tick_ = 0;
  std::uint8_t running_ = 0;  // the status of the last event when it was a channel event
};

}  // namespace varnelodium::midi
