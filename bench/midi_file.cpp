// Writes a deterministic Standard MIDI File of about BYTES bytes to standard output:
//   midi_file BYTES [--seed N]
// Format 1 with a tempo track and three tracks of notes (running status), controllers, pitch
// bend, program changes and short System Exclusive events. Each track is made in memory before it
// is written, as its chunk begins with its length.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kTracks = 4;

void Put(std::vector<std::uint8_t>& out, std::initializer_list<int> bytes) {
  for (const int byte : bytes) out.push_back(static_cast<std::uint8_t>(byte));
}

void VarLen(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[5];
  int count = 0;
  do {
    bytes[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<std::uint8_t>(bytes[--count] | 0x80));
  out.push_back(bytes[0]);
}

void Write(const std::vector<std::uint8_t>& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) std::exit(1);
}

void ChunkHeader(const char* type, std::uint32_t length) {
  std::vector<std::uint8_t> header(type, type + 4);
  Put(header, {static_cast<int>(length >> 24), static_cast<int>((length >> 16) & 0xFF),
               static_cast<int>((length >> 8) & 0xFF), static_cast<int>(length & 0xFF)});
  Write(header);
}

// One track's events, `bytes` of them or a little more, then the end of the track.
std::vector<std::uint8_t> Events(int track, std::uint64_t bytes, std::mt19937_64& random) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes + 64);
  const int channel = track - 1;
  std::uint8_t running = 0;
  while (out.size() < bytes) {
    const auto pick = random() % 100;
    VarLen(out, static_cast<std::uint32_t>(random() % 48));
    if (track == 0) {
      const auto tempo = static_cast<int>(300000 + random() % 400000);
      Put(out, {0xFF, 0x51, 3, tempo >> 16, (tempo >> 8) & 0xFF, tempo & 0xFF});
      continue;
    }
    if (pick < 70) {
      const int status = (pick < 40 ? 0x90 : 0x80) | channel;
      if (status != running) out.push_back(static_cast<std::uint8_t>(status));
      running = static_cast<std::uint8_t>(status);
      Put(out, {static_cast<int>(random() % 128), static_cast<int>(random() % 128)});
    } else if (pick < 85) {
      running = static_cast<std::uint8_t>(0xB0 | channel);
      Put(out, {running, static_cast<int>(random() % 128), static_cast<int>(random() % 128)});
    } else if (pick < 93) {
      running = static_cast<std::uint8_t>(0xE0 | channel);
      Put(out, {running, static_cast<int>(random() % 128), static_cast<int>(random() % 128)});
    } else if (pick < 97) {
      running = static_cast<std::uint8_t>(0xC0 | channel);
      Put(out, {running, static_cast<int>(random() % 128)});
    } else {
      const auto length = static_cast<std::uint32_t>(4 + random() % 60);
      out.push_back(0xF0);
      VarLen(out, length);
      for (std::uint32_t i = 0; i + 1 < length; ++i)
        out.push_back(static_cast<std::uint8_t>(random() % 128));
      out.push_back(0xF7);
    }
  }
  Put(out, {0, 0xFF, 0x2F, 0});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: midi_file BYTES [--seed N]\n");
    return 2;
  }
  const std::uint64_t bytes = std::strtoull(argv[1], nullptr, 10);
  std::uint64_t seed = 1;
  if (argc >= 4 && std::string(argv[2]) == "--seed") seed = std::strtoull(argv[3], nullptr, 10);
  std::mt19937_64 random(seed);
  ChunkHeader("MThd", 6);
  Write({0, 1, 0, kTracks, 0x01, 0xE0});  // format 1, 480 ticks per quarter note
  // The tempo track is small; the note tracks share the rest.
  const std::uint64_t tempoBytes = std::max<std::uint64_t>(64, bytes / 1000);
  for (int track = 0; track < kTracks; ++track) {
    const std::uint64_t share = track == 0 ? tempoBytes : (bytes - tempoBytes) / (kTracks - 1);
    const std::vector<std::uint8_t> events = Events(track, share, random);
    ChunkHeader("MTrk", static_cast<std::uint32_t>(events.size()));
    Write(events);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
