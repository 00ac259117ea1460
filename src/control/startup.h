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

}  // namespace varnelodium
