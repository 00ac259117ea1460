#include "traffic.h"

#include <array>

namespace varnelodium::bench {

namespace {

// How often each kind of burst comes, out of the sum of the weights.
enum class Burst { RunningNotes, Notes, Controllers, PitchBend, Program, Exclusive, Common, Clock };
struct BurstWeight {
  Burst Kind;
  int Weight;
};
constexpr std::array kBurstWeights = {
    BurstWeight{Burst::RunningNotes, 30}, BurstWeight{Burst::Notes, 12},
    BurstWeight{Burst::Controllers, 14},  BurstWeight{Burst::PitchBend, 8},
    BurstWeight{Burst::Program, 4},       BurstWeight{Burst::Exclusive, 1},
    BurstWeight{Burst::Common, 2},        BurstWeight{Burst::Clock, 29},
};

constexpr int TotalWeight() {
  int total = 0;
  for (const BurstWeight& entry : kBurstWeights) total += entry.Weight;
  return total;
}

// The controllers a keyboard and a sequencer send most.
constexpr std::array<std::uint8_t, 14> kControllers = {1, 7,  10, 11, 64,  65,  5,
                                                       0, 32, 91, 93, 121, 123, 74};

}  // namespace

TrafficGenerator::TrafficGenerator(const TrafficOptions& options)
    : options_(options), state_(options.Seed * 0x9E3779B97F4A7C15ull + 1) {}

// splitmix64: the same numbers on every machine and library.
std::uint64_t TrafficGenerator::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void TrafficGenerator::AppendBurst(std::vector<std::uint8_t>& out) {
  int pick = Below(TotalWeight());
  Burst kind = Burst::Clock;
  for (const BurstWeight& entry : kBurstWeights) {
    if (pick < entry.Weight) {
      kind = entry.Kind;
      break;
    }
    pick -= entry.Weight;
  }
  switch (kind) {
    case Burst::RunningNotes:
      return Notes(out, true);
    case Burst::Notes:
      return Notes(out, false);
    case Burst::Controllers:
      return Controllers(out);
    case Burst::PitchBend:
      return PitchBend(out);
    case Burst::Program:
      return ProgramAndPressure(out);
    case Burst::Exclusive:
      return SystemExclusive(out);
    case Burst::Common:
      return SystemCommon(out);
    case Burst::Clock:
      return RealTime(out);
  }
}

// A chord or a run: Note On with running status, notes ended by velocity 0; or each note with
// its own status byte, ended by Note Off.
void TrafficGenerator::Notes(std::vector<std::uint8_t>& out, bool runningStatus) {
  const auto channel = static_cast<std::uint8_t>(Below(16));
  const int count = 1 + Below(6);
  const int base = 36 + Below(48);
  if (runningStatus) out.push_back(static_cast<std::uint8_t>(0x90 | channel));
  for (int i = 0; i < count; ++i) {
    const bool off = Below(2) == 0;
    if (!runningStatus) out.push_back(static_cast<std::uint8_t>((off ? 0x80 : 0x90) | channel));
    out.push_back(static_cast<std::uint8_t>((base + Below(24)) & 0x7F));
    out.push_back(off ? static_cast<std::uint8_t>(runningStatus ? 0 : Below(128))
                      : static_cast<std::uint8_t>(1 + Below(127)));
  }
}

void TrafficGenerator::Controllers(std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(0xB0 | Below(16)));
  const int count = 1 + Below(8);
  for (int i = 0; i < count; ++i) {
    const std::uint8_t controller = kControllers[static_cast<std::size_t>(Below(14))];
    out.push_back(controller);
    out.push_back(controller == 64 || controller == 65 ? (Below(2) ? 127 : 0) : Data());
  }
}

// A wheel moved: a sweep of values with running status.
void TrafficGenerator::PitchBend(std::vector<std::uint8_t>& out) {
  out.push_back(static_cast<std::uint8_t>(0xE0 | Below(16)));
  const int count = 4 + Below(13);
  const int step = Below(2) ? 256 : -256;
  for (int i = 0; i < count; ++i) {
    pitch_ += step + Below(64) - 32;
    if (pitch_ < 0) pitch_ = 0;
    if (pitch_ > 16383) pitch_ = 16383;
    out.push_back(static_cast<std::uint8_t>(pitch_ & 0x7F));
    out.push_back(static_cast<std::uint8_t>(pitch_ >> 7));
  }
}

void TrafficGenerator::ProgramAndPressure(std::vector<std::uint8_t>& out) {
  const auto channel = static_cast<std::uint8_t>(Below(16));
  switch (Below(3)) {
    case 0:
      out.push_back(static_cast<std::uint8_t>(0xC0 | channel));
      out.push_back(Data());
      break;
    case 1: {
      out.push_back(static_cast<std::uint8_t>(0xD0 | channel));
      const int count = 1 + Below(8);
      for (int i = 0; i < count; ++i) out.push_back(Data());
      break;
    }
    default:
      out.push_back(static_cast<std::uint8_t>(0xA0 | channel));
      out.push_back(Data());
      out.push_back(Data());
      break;
  }
}

// A parameter change or a bulk dump: a manufacturer's ID and up to 4 KB of data.
void TrafficGenerator::SystemExclusive(std::vector<std::uint8_t>& out) {
  constexpr std::array<std::uint8_t, 4> kIds = {0x41, 0x43, 0x7E, 0x7F};
  out.push_back(0xF0);
  out.push_back(kIds[static_cast<std::size_t>(Below(4))]);
  const int length = Below(16) == 0 ? 1024 + Below(3072) : 8 + Below(120);
  for (int i = 0; i < length; ++i) out.push_back(Data());
  out.push_back(0xF7);
}

void TrafficGenerator::SystemCommon(std::vector<std::uint8_t>& out) {
  switch (Below(5)) {
    case 0:  // Song Position Pointer
      out.push_back(0xF2);
      out.push_back(Data());
      out.push_back(Data());
      break;
    case 1:  // Song Select
      out.push_back(0xF3);
      out.push_back(Data());
      break;
    case 2:  // Tune Request
      out.push_back(0xF6);
      break;
    default: {  // Start, Continue, Stop
      constexpr std::array<std::uint8_t, 3> kTransport = {0xFA, 0xFB, 0xFC};
      out.push_back(kTransport[static_cast<std::size_t>(Below(3))]);
      break;
    }
  }
}

// Timing Clock, a few at a time, now and then Active Sensing.
void TrafficGenerator::RealTime(std::vector<std::uint8_t>& out) {
  if (options_.ActiveSensing && Below(8) == 0) {
    out.push_back(0xFE);
    return;
  }
  const int count = 1 + Below(3);
  for (int i = 0; i < count; ++i) out.push_back(0xF8);
}

std::vector<std::uint8_t> MakeTraffic(std::size_t bytes, const TrafficOptions& options) {
  TrafficGenerator generator(options);
  std::vector<std::uint8_t> out;
  out.reserve(bytes + 8192);
  while (out.size() < bytes) generator.AppendBurst(out);
  return out;
}

}  // namespace varnelodium::bench
