#include "driver/midi_in/open_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnelodium {

double EffectiveSpeed(const SourceOptions& options) {
  if (options.Speed > 0) return options.Speed;
  return options.Dump ? 0 : 1;
}

namespace {

bool StartsWithMidiHeader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char header[4] = {};
  const ssize_t got = ::read(fd, header, sizeof header);
  ::close(fd);
  return got == 4 && std::memcmp(header, "MThd", 4) == 0;
}

}  // namespace

std::unique_ptr<MidiSource> OpenMidiSource(const SourceOptions& options) {
  const std::string& input = options.Input;
  if (input == "demo") return MakeDemoSource(EffectiveSpeed(options));
  if (input == "seq" || input.rfind("seq:", 0) == 0) return MakeSequencerSource(input);
  if (input == "-") return MakeRawSource(input, options);
  struct stat info {};
  if (::stat(input.c_str(), &info) != 0) {
    throw SourceError("MIDI input " + input + ": " + std::strerror(errno) +
                      " (give a device node, FIFO, MIDI file, '-', 'demo' or 'seq'; --list shows "
                      "the inputs this machine has)");
  }
  if (S_ISREG(info.st_mode)) {
    if (StartsWithMidiHeader(input)) return MakeSmfSource(input, EffectiveSpeed(options));
    return MakeFileSource(input, EffectiveSpeed(options));
  }
  if (S_ISDIR(info.st_mode)) throw SourceError("MIDI input " + input + ": is a directory");
  return MakeRawSource(input, options);
}

}  // namespace varnelodium
