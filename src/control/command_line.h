// The command line. The monitor itself takes no options; these choose the platform under it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "driver/emulation/emulated_mpu401.h"

namespace varnelodium {

enum class InterfaceChoice { Automatic, Hardware, Emulated };

struct CommandLine {
  InterfaceChoice Interface = InterfaceChoice::Automatic;
  EmulatedBehaviour Emulation = EmulatedBehaviour::Intelligent;
  std::optional<std::string> MidiIn;
  int Baud = 31250;
  double Speed = 0;  // 0: the default pacing
  std::string Printer = "/dev/lp0";
  bool Dump = false;
  bool List = false;
};

struct ParsedCommandLine {
  std::optional<CommandLine> Line;  // empty when the program ends at once
  int ExitStatus = 0;               // then: 0 after --help or --version, 2 after a usage error
};

// Parses the arguments; help and version go to `out`, usage errors to `err`.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::FILE* out,
                                   std::FILE* err);

}  // namespace varnelodium
