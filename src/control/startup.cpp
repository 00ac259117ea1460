#include "control/startup.h"

#include <string>

#include "control/failure.h"
#include "control/main_menu.h"
#include "control/program_state.h"
#include "driver/version_query.h"
#include "routines/screen_layout.h"

namespace varnelodium {

void PrepareProgram(ProgramState& state) {
  SetInterfaceValues(state);
  state.Decoder.CurrentChannel = 0;
  state.PlayOn = False;
  InitControllerNames(state);
  // The terminal adapter has already put the screen into the 80x25 text layout.
  SetColours(state.Console, NormalColours.Foreground, NormalColours.Background);
  ClearScreen(state.Console);
  MouseInit(state, state.MousePresent);
  if (state.MousePresent != 0) MouseShow(state);
  QueryVersion(state, state.VersionText);
  DrawTitleBar(state, std::string(kProgramTitle) + state.VersionText);
}

void StartUp(ProgramState& state) {
  PrepareProgram(state);
  MainMenuLoop(state);
}

void QuitProgram(ProgramState& state) {
  MouseHide(state);
  Int16 ignored = 0;
  SendCommand(state, CmdReset, ignored);
  ClearScreen(state.Console);
  throw ProgramEnd{0, {}, {}};
}

}  // namespace varnelodium
