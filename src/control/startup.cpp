#include "control/startup.h"

#include <string>

#include "control/main_menu.h"
#include "control/program_state.h"
#include "core/program_end.h"
#include "driver/version_query.h"
#include "routines/screen_layout.h"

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
