#include "control/application.h"

#include "control/command_line.h"

namespace varnelodium {

int RunApplication(int argc, char** argv) {
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv, stdout, stderr);
  if (!parsed.Line) return parsed.ExitStatus;
  return 0;
}

}  // namespace varnelodium
