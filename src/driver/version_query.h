// The interface version query, made once at start-up for the title bar.
#pragma once

#include <string>
#include <string_view>

namespace varnelodium {

struct ProgramState;

inline constexpr std::string_view RevisionLetters = "0ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Resets the interface, asks for its version and revision, and writes the version text.
void QueryVersion(ProgramState& state, std::string& text);
// The version text of a version and a revision byte.
std::string VersionTextOf(int version, int revision);

}  // namespace varnelodium
