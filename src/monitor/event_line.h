// The 41-character event line and its three sinks: screen, printer, log file.
#pragma once

#include <string>
#include <string_view>

#include "control/types.h"

namespace varnelodium {

struct ProgramState;

inline constexpr std::string_view EventTemplate = "\\\\  ###  \\                              \\";
inline constexpr int kEventLineLength = 41;

std::string HexField(Int16 value);
std::string FormatEventLine(Int16 value, std::string_view description);
void PrintEventLine(ProgramState& state, Int16 value, std::string_view description);

}  // namespace varnelodium
