// Small helpers shared by the tests of the MIDI inputs: a private temporary directory, writing
// files, and a bounded real wait for a live source.
#pragma once

#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/emulation/midi_source.h"
#include "support/temp_dir.h"

namespace varnelodium::testing {

using Bytes = std::vector<std::uint8_t>;

// A temporary directory with the input files of one test.
class ScratchDir : public TempDir {
 public:
  std::string Path(const std::string& name) const { return File(name); }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    std::string path = File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// Reads from a live source on the real clock, waiting as the source asks, until `count` bytes
// have come, the source has ended, or `limit` has passed.
inline Bytes ReadLive(MidiSource& source, std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  Bytes got;
  std::uint8_t chunk[4096];
  const auto deadline = MonoClock::now() + limit;
  while (got.size() < count && !source.Ended()) {
    const MonoTime now = MonoClock::now();
    if (now >= deadline) break;
    const std::size_t n = source.Read({chunk, std::min(sizeof chunk, count - got.size())}, now);
    got.insert(got.end(), chunk, chunk + n);
    if (n > 0 || source.Ended()) continue;
    const WakeHint hint = source.NextWake(now);
    auto wait = deadline - now;
    if (hint.Due) wait = std::min<MonoClock::duration>(wait, *hint.Due - now);
    pollfd entry{.fd = hint.Descriptor, .events = POLLIN, .revents = 0};
    ::poll(&entry, hint.Descriptor >= 0 ? 1 : 0,
           static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
  }
  return got;
}

}  // namespace varnelodium::testing
