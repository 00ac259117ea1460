// Building Standard MIDI Files byte by byte for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace varnelodium::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BigEndian(std::uint32_t value, int size) {
  Bytes bytes;
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return bytes;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Bytes Header(unsigned format, unsigned tracks, unsigned division) {
  return Join({{'M', 'T', 'h', 'd'},
               BigEndian(6, 4),
               BigEndian(format, 2),
               BigEndian(tracks, 2),
               BigEndian(division, 2)});
}

// A chunk with its true length, or another declared one.
inline Bytes Chunk(const Bytes& body, std::uint32_t declared) {
  return Join({{'M', 'T', 'r', 'k'}, BigEndian(declared, 4), body});
}
inline Bytes Track(const Bytes& body) {
  return Chunk(body, static_cast<std::uint32_t>(body.size()));
}

inline const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// A tempo event after `delta` (a one-byte delta time), in microseconds per quarter note.
inline Bytes Tempo(std::uint8_t delta, std::uint32_t micros) {
  return Join({{delta, 0xFF, 0x51, 0x03}, BigEndian(micros, 3)});
}

// A song of format 0 longer than what is checked when the file is opened: `early` notes at time
// 0, then, two seconds later (384 ticks at 120 beats a minute), `late` notes, then `tail` (a
// fault, or the end of the track). Note n is 90 kk 01 on key n modulo 128, in four bytes of the
// file (delta 0), the first late one in five (its delta of two bytes).
inline Bytes LongSong(std::size_t early, std::size_t late, const Bytes& tail) {
  Bytes events;
  for (std::size_t n = 0; n < early + late; ++n) {
    if (n == early) {
      events.insert(events.end(), {0x83, 0x00});
    } else {
      events.push_back(0x00);
    }
    events.insert(events.end(), {0x90, static_cast<std::uint8_t>(n % 128), 1});
  }
  events.insert(events.end(), tail.begin(), tail.end());
  return Join({Header(0, 1, 96), Track(events)});
}

// The notes of the LongSong of the tests of faults met while a file plays: 80 KB of late notes,
// past the 64 KB checked when the file is opened.
inline constexpr std::size_t kEarlyNotes = 1000;
inline constexpr std::size_t kLateNotes = 20000;

// Where note `n` of LongSong(early, ...) begins in the file (its delta time); for n = early +
// late, where the tail begins.
inline std::size_t LongSongNoteAt(std::size_t early, std::size_t n) {
  return 14 + 8 + 4 * n + (n > early ? 1 : 0);
}

// The bytes of notes `first` to `end` (not included) of a LongSong as they are sent.
inline Bytes LongSongWire(std::size_t first, std::size_t end) {
  Bytes wire;
  for (std::size_t n = first; n < end; ++n) {
    wire.insert(wire.end(), {0x90, static_cast<std::uint8_t>(n % 128), 1});
  }
  return wire;
}

}  // namespace varnelodium::testing
