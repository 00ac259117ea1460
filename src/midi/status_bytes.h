// The status bytes of MIDI 1.0, named once, and what a status byte is.
#pragma once

#include <cstdint>

namespace varnelodium::midi {

// Channel messages: the high nibble of the status byte; the low nibble is the channel (0 to 15).
inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;
inline constexpr std::uint8_t kPolyPressure = 0xA0;
inline constexpr std::uint8_t kControlChange = 0xB0;
inline constexpr std::uint8_t kProgramChange = 0xC0;
inline constexpr std::uint8_t kChannelPressure = 0xD0;
inline constexpr std::uint8_t kPitchBend = 0xE0;
// The high nibble of a channel status byte, and its low nibble.
inline constexpr std::uint8_t kStatusKindMask = 0xF0;
inline constexpr std::uint8_t kChannelMask = 0x0F;

// System Exclusive and system common.
inline constexpr std::uint8_t kSystemExclusive = 0xF0;
inline constexpr std::uint8_t kMtcQuarterFrame = 0xF1;
inline constexpr std::uint8_t kSongPosition = 0xF2;
inline constexpr std::uint8_t kSongSelect = 0xF3;
inline constexpr std::uint8_t kUndefinedF4 = 0xF4;
inline constexpr std::uint8_t kUndefinedF5 = 0xF5;
inline constexpr std::uint8_t kTuneRequest = 0xF6;
inline constexpr std::uint8_t kEndOfExclusive = 0xF7;
// System real-time.
inline constexpr std::uint8_t kClock = 0xF8;
inline constexpr std::uint8_t kUndefinedF9 = 0xF9;
inline constexpr std::uint8_t kStart = 0xFA;
inline constexpr std::uint8_t kContinue = 0xFB;
inline constexpr std::uint8_t kStop = 0xFC;
inline constexpr std::uint8_t kUndefinedFD = 0xFD;
inline constexpr std::uint8_t kActiveSensing = 0xFE;
inline constexpr std::uint8_t kReset = 0xFF;

// 80 to FF: a status byte; below it a data byte (0 to 7F).
inline constexpr bool IsStatus(std::uint8_t byte) {
  return byte >= kNoteOff;
}
inline constexpr bool IsData(std::uint8_t byte) {
  return byte < kNoteOff;
}
// 80 to EF: a channel message's status.
inline constexpr bool IsChannelStatus(std::uint8_t status) {
  return status >= kNoteOff && status < kSystemExclusive;
}
// F8 to FF, each a message of its own.
inline constexpr bool IsRealTime(std::uint8_t status) {
  return status >= kClock;
}
// F0 to FF: System Exclusive, system common and real-time.
inline constexpr bool IsSystem(std::uint8_t status) {
  return status >= kSystemExclusive;
}

}  // namespace varnelodium::midi
