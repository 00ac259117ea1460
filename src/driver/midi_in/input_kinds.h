// The kinds of MIDI input, in one table that both --midi-in (which kind takes a value, and how
// it is opened) and --list (what this machine has of each kind) read.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/emulation/midi_source.h"
#include "driver/midi_in/input_list.h"
#include "driver/midi_in/open_source.h"

namespace varnelodium {

struct InputKind {
  // The kind's section in --list; empty for a kind that --list does not show.
  std::string_view Title;
  // The kind's name in --list --format json; empty with the title.
  std::string_view Key;
  // Whether a --midi-in value is of this kind. `info` describes the file the value names, or is
  // null when it names none.
  bool (*Takes)(const std::string& value, const struct stat* info);
  // What this machine has of the kind, for --list; null when there is nothing to look for.
  std::vector<MidiInput> (*Find)();
  // Opens the input, or throws SourceError.
  std::unique_ptr<MidiSource> (*Open)(const std::string& value, const SourceOptions& options);
};

std::span<const InputKind> InputKinds();

// Whether a --midi-in value may name a file: every value but "-", "demo", the sequencer's and
// the raw ports' "hw:...".
inline bool MayNameAFile(const std::string& value) {
  return value != "-" && value != "demo" && value != "seq" && !value.starts_with("seq:") &&
         !value.starts_with("hw:");
}

}  // namespace varnelodium
