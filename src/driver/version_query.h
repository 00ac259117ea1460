// The interface version query, made once at start-up for the title bar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnelodium {

struct DriverState;

inline constexpr std::string_view RevisionLetters = "0ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// What stands for an answer that did not come, and the note then added to the text.
inline constexpr std::string_view kNoAnswerMark = "?";
inline constexpr std::string_view kNoAnswerNote = " (no answer)";

// Resets the interface, asks for its version and revision, and writes the version text.
void QueryVersion(DriverState& driver, std::string& text);
// The version text of a version and a revision byte.
std::string VersionTextOf(int version, int revision);
// The version text of the answers that came: a missing one shows as "?", and the text then ends
// with " (no answer)", e.g. "MPU Version ? rev ? (no answer)".
std::string VersionTextOfAnswers(std::optional<std::uint8_t> version,
                                 std::optional<std::uint8_t> revision);

}  // namespace varnelodium
