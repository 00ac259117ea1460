#include "control/failure.h"

#include <cstdio>
#include <exception>

#include "control/program_state.h"
#include "control/signals.h"
#include "core/safe_text.h"

namespace varnelodium {

namespace {

// A failure met on the way out becomes the end's failure when it had none, or joins its detail.
void Adopt(ProgramEnd& end, const SinkFailure& failure) {
  if (!failure) return;
  if (end.Text.empty()) {
    end = ProgramEnd{1, std::string(failure.Text), failure.Detail};
  } else {
    end.Detail += "; and then " + std::string(failure.Text) + ": " + failure.Detail;
  }
}

}  // namespace

void ReleaseEverything(ProgramState& state, ProgramEnd& end) {
  MonitorState& monitor = state.Monitor;
  // The log file first: whatever else fails below, no logged line is lost.
  Adopt(end, StoreAndCloseLogFile(monitor.Log));
  monitor.LogOn = False;
  // The record next, before the reset below can bring in more bytes.
  if (monitor.Record.IsOpen()) Adopt(end, monitor.Record.StoreAndClose(state.Io.Time->Now()));
  if (state.Driver.Backend != nullptr && state.Driver.UartModeFlag == 1) {
    // The reset's waits look at the MIDI input; an input that fails there cannot keep the
    // terminal from being given back, and ends the program only where nothing else did.
    try {
      Int16 ignored = 0;
      SendCommand(state.Driver, CmdReset, ignored);
    } catch (const ProgramEnd& later) {
      state.Driver.UartModeFlag = 0;
      if (end.Text.empty()) end = later;
    } catch (const std::exception& error) {
      state.Driver.UartModeFlag = 0;
      if (end.Text.empty()) end = ProgramEnd{1, error.what(), {}};
    }
  }
  if (state.Io.Screen != nullptr) state.Io.Screen->Restore();
  // With the terminal given back, what lp has not taken yet gets a moment, unless a terminating
  // signal ends the program; one that arrives meanwhile ends it at once. Then no lp is left.
  if (end.ExitStatus <= 128) {
    if (const std::optional<SinkFailure> failure = FinishPrinter(monitor.Print)) {
      Adopt(end, *failure);
    } else if (const std::optional<ProgramEnd> signalled = SignalEnd()) {
      end = *signalled;
    }
  }
  ClosePrinter(monitor.Print);
}

void ReportEnd(const ProgramEnd& end) {
  if (end.Text.empty()) return;
  if (end.Detail.empty()) {
    std::fprintf(stderr, "varnelodium: %s\n", TerminalSafeHere(end.Text).c_str());
  } else {
    std::fprintf(stderr, "varnelodium: %s: %s\n", TerminalSafeHere(end.Text).c_str(),
                 TerminalSafeHere(end.Detail).c_str());
  }
}

}  // namespace varnelodium
