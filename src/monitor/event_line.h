// The 41-character event line and its three sinks: screen, printer, log file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/types.h"

namespace varnelodium {

struct MonitorState;

inline constexpr std::string_view EventTemplate = "\\\\  ###  \\                              \\";
inline constexpr int kEventLineLength = 41;
inline constexpr std::size_t kDescriptionWidth = 32;

// Values are 0 to 255; any other value is shown by its low eight bits.
std::string HexField(Int16 value);
std::string FormatEventLine(Int16 value, std::string_view description);
// The same line into a caller's buffer, without allocating: the per-byte path uses this.
void FormatEventLine(Int16 value, std::string_view description,
                     std::span<char, kEventLineLength> line);
// The line to the monitor's sink (the screen, or standard output in --dump), then to the printer
// while PrintOn, then to the log file while LogOn.
void PrintEventLine(MonitorState& monitor, Int16 value, std::string_view description);

}  // namespace varnelodium
