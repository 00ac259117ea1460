#include "driver/midi_in/open_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "driver/midi_in/input_kinds.h"

namespace varnelodium {

double EffectiveSpeed(const SourceOptions& options) {
  if (options.Speed > 0) return options.Speed;
  return options.Dump ? 0 : 1;
}

std::unique_ptr<MidiSource> OpenMidiSource(const SourceOptions& options) {
  const std::string& input = options.Input;
  struct stat info {};
  const bool exists = MayNameAFile(input) && ::stat(input.c_str(), &info) == 0;
  const int error = errno;
  for (const InputKind& kind : InputKinds()) {
    if (kind.Takes(input, exists ? &info : nullptr)) return kind.Open(input, options);
  }
  if (exists && S_ISDIR(info.st_mode))
    throw SourceError("MIDI input " + input + ": is a directory");
  throw SourceError(
      "MIDI input " + input + ": " + std::strerror(exists ? ENODEV : error) +
      " (give hw:CARD,DEVICE, a device node, FIFO, MIDI file, '-', 'demo' or 'seq'; --list "
      "shows "
      "the inputs this machine has)");
}

}  // namespace varnelodium
