// The printer: a write-only byte sink opened at the first line sent to it.
#pragma once

#include <string>
#include <string_view>

namespace varnelodium {

struct ProgramState;

struct Printer {
  std::string Path = "/dev/lp0";  // the first parallel port, unless --printer names another
  int Descriptor = -1;            // open from the first line on
};

// Sends one line and CR LF; a failure ends the program.
void PrintLine(ProgramState& state, std::string_view line);
void ClosePrinter(ProgramState& state);

}  // namespace varnelodium
