// The two ends of a run.
#pragma once

#include <string_view>

namespace varnelodium {

struct ProgramState;

inline constexpr std::string_view kProgramTitle = "Varnelodium 4.0  ";

// PrepareProgram, then the main menu, which does not return.
[[noreturn]] void StartUp(ProgramState& state);
// The start-up before the main menu: the interface's values, the decoder's current channel at
// 0, the controller names, the screen cleared in the normal colours, the mouse shown where there
// is one, and the title bar drawn with the interface's version. For the main menu and for tests.
void PrepareProgram(ProgramState& state);
[[noreturn]] void QuitProgram(ProgramState& state);

struct InputAdvice;
// The screen's advice where no MIDI input was given and there is none to take.
InputAdvice NoInputAdvice();
// The screen's advice where the input is this program's sequencer port `port` ("128:0"),
// waiting for other ports to be connected to it.
InputAdvice ConnectAdvice(std::string_view port);
// The main menu's part of the advice, while it is active: its lines in the event region, its
// notice on row 25 where no other stands.
void ShowMenuAdvice(ProgramState& state);

}  // namespace varnelodium
