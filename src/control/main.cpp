#include <cstdio>
#include <new>

#include "control/application.h"
#include "control/run.h"

int main(int argc, char** argv) {
  try {
    return varnelodium::RunApplication(argc, argv);
  } catch (const std::bad_alloc&) {
    // Before or after the run (the command line, opening the input): a message, not an abort.
    std::fprintf(stderr, "varnelodium: %s\n", varnelodium::kOutOfMemory);
    return 1;
  }
}
