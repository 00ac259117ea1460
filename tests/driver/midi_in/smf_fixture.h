// Building Standard MIDI Files byte by byte for the tests.
#pragma once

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

}  // namespace varnelodium::testing
