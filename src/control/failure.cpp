#include "control/failure.h"

#include <cstdio>

#include "control/program_state.h"

namespace varnelodium {

void EndWithFailure(ProgramState&, std::string_view text, std::string detail) {
  throw ProgramEnd{1, std::string(text), std::move(detail)};
}

void ReleaseEverything(ProgramState& state) {
  // The log file first: whatever else fails below, no logged line is lost.
  try {
    CloseLogFile(state);
  } catch (const ProgramEnd&) {
    // Already ending; the first failure is the one reported.
  }
  state.LogOn = False;
  ClosePrinter(state);
  if (state.Io.Ports != nullptr && state.UartModeFlag == 1) {
    Int16 ignored = 0;
    SendCommand(state, CmdReset, ignored);
  }
  if (state.Io.Screen != nullptr) state.Io.Screen->Restore();
}

void ReportEnd(const ProgramEnd& end) {
  if (end.Text.empty()) return;
  if (end.Detail.empty()) {
    std::fprintf(stderr, "varnelodium: %s\n", end.Text.c_str());
  } else {
    std::fprintf(stderr, "varnelodium: %s: %s\n", end.Text.c_str(), end.Detail.c_str());
  }
}

}  // namespace varnelodium
