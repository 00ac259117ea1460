#include "driver/midi_in/input_kinds.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "driver/midi_in/raw_port_name.h"
#include "driver/midi_in/sequencer_client.h"

namespace varnelodium {

namespace {

bool IsSequencerValue(const std::string& value) {
  return value == "seq" || value.starts_with("seq:");
}

bool IsSerialPath(const std::string& value) {
  return value.starts_with("/dev/tty");
}

bool StartsWithMidiHeader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char header[4] = {};
  const ssize_t got = ::read(fd, header, sizeof header);
  ::close(fd);
  return got == 4 && std::memcmp(header, "MThd", 4) == 0;
}

std::vector<MidiInput> FindSerialPortsHere() {
  return FindSerialPorts("");
}

// The readable ports of other clients, and a port of the program's own when the sequencer is
// there.
std::vector<MidiInput> FindSequencerInputs() {
  bool present = false;
  std::vector<MidiInput> found = FindSequencerPorts(present);
  if (present) {
    found.push_back({"seq",
                     std::string("a port of this program's own, \"") + kSequencerClientName +
                         "\", for other programs to connect to",
                     "I"});
  }
  return found;
}

std::unique_ptr<MidiSource> OpenRaw(const std::string& value, const SourceOptions& options) {
  if (LooksLikeRawPortName(value)) return MakeAlsaRawSource(value);
  return MakeRawSource(value, options);
}

std::unique_ptr<MidiSource> OpenDemo(const std::string&, const SourceOptions& options) {
  return MakeDemoSource(EffectiveSpeed(options));
}

std::unique_ptr<MidiSource> OpenSequencer(const std::string& value, const SourceOptions&) {
  return MakeSequencerSource(value);
}

std::unique_ptr<MidiSource> OpenSmf(const std::string& value, const SourceOptions& options) {
  return MakeSmfSource(value, EffectiveSpeed(options), options.Times);
}

std::unique_ptr<MidiSource> OpenFile(const std::string& value, const SourceOptions& options) {
  return MakeFileSource(value, EffectiveSpeed(options));
}

// In the order of --list's sections; the kinds take disjoint values.
constexpr std::array<InputKind, 7> kKinds = {{
    {"Raw MIDI ports:", "raw",
     [](const std::string& value, const struct stat* info) {
       if (LooksLikeRawPortName(value)) return true;
       return info != nullptr && !S_ISREG(info->st_mode) && !S_ISDIR(info->st_mode) &&
              !IsSerialPath(value);
     },
     FindRawMidiPorts, OpenRaw},
    {"ALSA sequencer ports:", "sequencer",
     [](const std::string& value, const struct stat*) { return IsSequencerValue(value); },
     FindSequencerInputs, OpenSequencer},
    {"Serial ports (31250 baud; add --baud 38400 for a sound module's \"to host\" port):", "serial",
     [](const std::string& value, const struct stat* info) {
       return info != nullptr && S_ISCHR(info->st_mode) && IsSerialPath(value);
     },
     FindSerialPortsHere, OpenRaw},
    {"", "", [](const std::string& value, const struct stat*) { return value == "-"; }, nullptr,
     OpenRaw},
    {"", "", [](const std::string& value, const struct stat*) { return value == "demo"; }, nullptr,
     OpenDemo},
    {"", "",
     [](const std::string& value, const struct stat* info) {
       return info != nullptr && S_ISREG(info->st_mode) && StartsWithMidiHeader(value);
     },
     nullptr, OpenSmf},
    {"", "",
     [](const std::string& value, const struct stat* info) {
       return info != nullptr && S_ISREG(info->st_mode) && !StartsWithMidiHeader(value);
     },
     nullptr, OpenFile},
}};

}  // namespace

std::span<const InputKind> InputKinds() {
  return kKinds;
}

}  // namespace varnelodium
