#include "monitor/event_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "monitor/monitor_state.h"

namespace varnelodium {

namespace {

// The columns before the description: the hexadecimal field (2), two blanks, the decimal field
// (3, right-aligned), two blanks.
constexpr std::size_t kPrefixLength = 9;
using Prefix = std::array<char, kPrefixLength>;

// Every value's first nine columns, made once, so that a line costs two copies and a fill.
constexpr std::array<Prefix, 256> kPrefixes = [] {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::array<Prefix, 256> table{};
  for (int value = 0; value < 256; ++value) {
    Prefix& prefix = table[static_cast<std::size_t>(value)];
    prefix.fill(' ');
    // HexField: the last two characters of a blank and the digits without leading zeros.
    if (value >= 16) prefix[0] = kHexDigits[value / 16];
    prefix[1] = kHexDigits[value % 16];
    // The numeric field "###": digits right-aligned, blanks to their left.
    if (value >= 100) prefix[4] = static_cast<char>('0' + value / 100);
    if (value >= 10) prefix[5] = static_cast<char>('0' + value / 10 % 10);
    prefix[6] = static_cast<char>('0' + value % 10);
  }
  return table;
}();

const Prefix& PrefixOf(Int16 value) {
  return kPrefixes[static_cast<std::uint8_t>(value)];
}

std::string_view HexFieldOf(Int16 value) {
  return std::string_view(PrefixOf(value).data(), 2);
}

}  // namespace

std::string HexField(Int16 value) {
  return std::string(HexFieldOf(value));
}

void FormatEventLine(Int16 value, std::string_view description,
                     std::span<char, kEventLineLength> line) {
  const Prefix& prefix = PrefixOf(value);
  std::memcpy(line.data(), prefix.data(), kPrefixLength);
  const std::size_t length = std::min(description.size(), kDescriptionWidth);
  std::memcpy(line.data() + kPrefixLength, description.data(), length);
  std::memset(line.data() + kPrefixLength + length, ' ', kDescriptionWidth - length);
}

std::string FormatEventLine(Int16 value, std::string_view description) {
  std::string line(kEventLineLength, ' ');
  FormatEventLine(value, description, std::span<char, kEventLineLength>(line.data(), line.size()));
  return line;
}

void PrintEventLine(MonitorState& monitor, Int16 value, std::string_view description) {
  if (monitor.Hidden) return;
  // The line and a line feed, so that --dump writes both in one go.
  std::array<char, kEventLineLength + 1> buffer;
  const std::span<char, kEventLineLength> line(buffer.data(), kEventLineLength);
  FormatEventLine(value, description, line);
  buffer[kEventLineLength] = '\n';
  monitor.Out->Line(value, description, buffer);
  const std::string_view text(buffer.data(), kEventLineLength);
  // The log's line is queued before the printer gets it and written out after it, as the log is
  // buffered anyway: a printer that fails ends the program with the log stored, and the line
  // already on screen is then in the log too.
  if (monitor.LogOn) QueueLogLine(monitor.Log, text);
  if (monitor.PrintOn) PrintLine(monitor.Print, monitor.Log, text);
  if (monitor.LogOn) WriteOutLogWhenFull(monitor.Log);
}

}  // namespace varnelodium
