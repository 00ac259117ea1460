// Deterministic MIDI traffic for the benchmarks: valid messages of the kinds a busy MIDI cable
// carries (notes with and without running status, controllers, pitch bend, clock, program and
// pressure changes, song position, long System Exclusive dumps), from a seeded generator whose
// output is the same on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnelodium::bench {

struct TrafficOptions {
  std::uint64_t Seed = 1;
  // Active Sensing (0xFE) makes no event line; without it every byte makes exactly one line,
  // which lets a reader of the screen tell which byte a line belongs to.
  bool ActiveSensing = true;
};

class TrafficGenerator {
 public:
  explicit TrafficGenerator(const TrafficOptions& options);
  // Appends one burst of whole messages; every burst begins with a status byte.
  void AppendBurst(std::vector<std::uint8_t>& out);

 private:
  std::uint64_t Next();
  int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }
  std::uint8_t Data() { return static_cast<std::uint8_t>(Below(128)); }

  void Notes(std::vector<std::uint8_t>& out, bool runningStatus);
  void Controllers(std::vector<std::uint8_t>& out);
  void PitchBend(std::vector<std::uint8_t>& out);
  void ProgramAndPressure(std::vector<std::uint8_t>& out);
  void SystemExclusive(std::vector<std::uint8_t>& out);
  void SystemCommon(std::vector<std::uint8_t>& out);
  void RealTime(std::vector<std::uint8_t>& out);

  TrafficOptions options_;
  std::uint64_t state_;
  int pitch_ = 8192;
};

// Whole bursts until at least `bytes` bytes.
std::vector<std::uint8_t> MakeTraffic(std::size_t bytes, const TrafficOptions& options);

}  // namespace varnelodium::bench
