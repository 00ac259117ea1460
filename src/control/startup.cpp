#include "control/startup.h"

#include <algorithm>
#include <string>

#include "control/main_menu.h"
#include "control/program_state.h"
#include "core/program_end.h"
#include "driver/version_query.h"
#include "screen/screen_layout.h"

namespace varnelodium {

void PrepareProgram(ProgramState& state) {
  SetInterfaceValues(state.Driver);
  state.Monitor.Decoder.CurrentChannel = 0;
  state.PlayOn = False;
  InitControllerNames(state.Monitor.Controllers);
  // The terminal adapter has already put the screen into the 80x25 text layout.
  ScreenState& screen = state.Screen;
  SetColours(screen.Console, NormalColours.Foreground, NormalColours.Background);
  ClearScreen(screen.Console);
  MouseInit(screen.Mouse, screen.MousePresent);
  if (screen.MousePresent != 0) MouseShow(screen.Mouse);
  QueryVersion(state.Driver, state.VersionText);
  DrawTitleBar(screen, std::string(kProgramTitle) + state.VersionText);
}

namespace {

// A command and what it does, in two columns.
std::string CommandLine(std::string_view command, std::string_view does) {
  std::string line = "  " + std::string(command);
  line.resize(std::max<std::size_t>(line.size() + 2, 36), ' ');
  return line + std::string(does);
}

}  // namespace

InputAdvice NoInputAdvice() {
  InputAdvice advice;
  advice.MenuLines = {
      "No MIDI input: no --midi-in given, and no ALSA sequencer on this machine.",
      "Quit (Q), then start the program again with an input:",
      "",
      CommandLine("varnelodium --list", "the MIDI inputs of this machine"),
      CommandLine("varnelodium --midi-in hw:1,0", "a raw MIDI port, as --list names it"),
      CommandLine("varnelodium --midi-in song.mid", "a MIDI file, replayed in the monitor"),
      CommandLine("varnelodium --midi-in demo", "the built-in demo"),
  };
  advice.MenuNotice = "No MIDI input: quit, then start with --midi-in (see varnelodium --list)";
  advice.MonitorNotice = advice.MenuNotice;
  return advice;
}

InputAdvice ConnectAdvice(std::string_view port) {
  const std::string address(port);
  InputAdvice advice;
  advice.MenuLines = {
      "MIDI input: this program's ALSA sequencer port " + address + " \"Varnelodium\".",
      "Connect a port to it, and what it sends shows in the monitor (View):",
      "",
      CommandLine("aconnect -l", "the sequencer ports of this machine"),
      CommandLine("aconnect 20:0 " + address, "port 20:0 into this program"),
      "",
      "Or quit (Q) and start with another input: varnelodium --list, --midi-in.",
  };
  advice.MonitorNotice = "Nothing has come in yet: connect a port to " + address + " with aconnect";
  return advice;
}

void ShowMenuAdvice(ProgramState& state) {
  const InputAdvice& advice = state.Advice;
  if (!advice.Active()) return;
  TextConsole& console = state.Screen.Console;
  const int row = CursorRow(console);
  const int column = CursorColumn(console);
  SetColours(console, NormalColours.Foreground, NormalColours.Background);
  int at = EventRegionTop + 1;
  for (const std::string& line : advice.MenuLines) {
    if (at > EventRegionBottom) break;
    MoveCursor(console, at++, 3, 0);
    WriteText(console, std::string_view(line).substr(0, kColumns - 3));
  }
  MoveCursor(console, row, column);
  // Row 25 keeps a notice that stands there (the set-up's).
  bool blank = true;
  for (const Cell& cell : console.Cells[NoticeLine - 1]) blank = blank && cell.Char == ' ';
  if (blank && !advice.MenuNotice.empty()) ShowNotice(state.Screen, advice.MenuNotice);
}

void StartUp(ProgramState& state) {
  PrepareProgram(state);
  MainMenuLoop(state);
}

void QuitProgram(ProgramState& state) {
  MouseHide(state.Screen.Mouse);
  Int16 ignored = 0;
  SendCommand(state.Driver, CmdReset, ignored);
  ClearScreen(state.Screen.Console);
  throw ProgramEnd{0, {}, {}};
}

}  // namespace varnelodium
