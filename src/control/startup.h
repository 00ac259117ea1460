// The two ends of a run.
#pragma once

#include <string_view>

namespace varnelodium {

struct ProgramState;

inline constexpr std::string_view kProgramTitle = "Varnelodium 4.0  ";

// Start-up steps 1 to 9, then the main menu, which does not return.
[[noreturn]] void StartUp(ProgramState& state);
// Start-up steps 1 to 9 alone (the title bar drawn), for the main menu and for tests.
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
