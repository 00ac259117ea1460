// The command line. The monitor itself takes no options; these choose the platform under it,
// the form of --dump and which messages every output shows.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/emulation/emulated_mpu401.h"
#include "midi/filter.h"
#include "midi/names.h"
#include "monitor/message_sink.h"

namespace varnelodium {

enum class InterfaceChoice { Automatic, Hardware, Emulated };

struct CommandLine {
  InterfaceChoice Interface = InterfaceChoice::Automatic;
  EmulatedBehaviour Emulation = EmulatedBehaviour::Intelligent;
  std::optional<std::string> MidiIn;
  std::vector<std::string> MoreMidiIns;  // the inputs merged with MidiIn: --midi-in a,b or twice
  std::vector<std::string> Thru;         // --thru: the ports every byte of the input goes on to
  int Baud = 31250;
  double Speed = 0;  // 0: the default pacing
  std::string Printer = "/dev/lp0";
  std::optional<std::string> Record;  // --record: the file to keep what arrives in
  bool Force = false;                 // --force: --record may overwrite an existing file
  bool Dump = false;
  DumpFormat Format = DumpFormat::Lines;
  midi::Filter Filter;  // shows everything unless --hide or --channel
  midi::NoteNaming Naming = midi::NoteNaming::MiddleC4;
  bool List = false;
  bool Quiet = false;  // no start-up line on standard error
  // Screen only: the annotation column beside the event lines (its notes named by Naming).
  bool Annotate = false;
};

struct ParsedCommandLine {
  std::optional<CommandLine> Line;  // empty when the program ends at once
  int ExitStatus = 0;               // then: 0 after --help or --version, 2 after a usage error
};

// Parses the arguments; help and version go to `out`, usage errors to `err`.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::FILE* out,
                                   std::FILE* err);

// The --midi-in value of a -p PORT: "20:0" and "NAME" are ALSA sequencer ports, "hw:1,0" (or
// "hw:1") the raw MIDI port of card 1, device 0, and "hw:1,0,2" its third subdevice; a --midi-in
// value ("seq:...", a path) stands as it is. Empty, with the error in `error`, for a value that
// is none of these.
std::string MidiInOfPort(std::string_view port, std::string& error);

// --dump without --midi-in or -p reads standard input when that is a pipe or a file
// (`standardInputHasData`). Returns the usage error when --dump has no input at all, else an
// empty string, and then `line` names its input.
std::string ImplyDumpInput(CommandLine& line, bool standardInputHasData);

}  // namespace varnelodium
