// The program on Linux: the command line, the choice of interface and MIDI input, and the run.
#pragma once

namespace varnelodium {

// Runs the program and returns its exit status.
int RunApplication(int argc, char** argv);

}  // namespace varnelodium
