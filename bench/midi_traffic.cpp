// Writes deterministic, valid MIDI traffic to standard output:
//   midi_traffic BYTES [--seed N] [--no-active-sensing]
// The stream ends with a whole message, at or just past BYTES bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "traffic.h"

int main(int argc, char** argv) {
  using varnelodium::bench::TrafficOptions;
  if (argc < 2) {
    std::fprintf(stderr, "usage: midi_traffic BYTES [--seed N] [--no-active-sensing]\n");
    return 2;
  }
  const auto bytes = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  TrafficOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--seed" && i + 1 < argc) {
      options.Seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (argument == "--no-active-sensing") {
      options.ActiveSensing = false;
    } else {
      std::fprintf(stderr, "midi_traffic: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  const auto traffic = varnelodium::bench::MakeTraffic(bytes, options);
  if (std::fwrite(traffic.data(), 1, traffic.size(), stdout) != traffic.size() ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "midi_traffic: cannot write: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
