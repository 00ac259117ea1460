#include "driver/midi_in/raw_port_name.h"

#include <cctype>

namespace varnelodium {

namespace {

constexpr std::size_t kMostDigits = 4;

bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A decimal number of at most kMostDigits digits, the whole of `text`.
std::optional<int> Number(std::string_view text) {
  if (text.empty() || text.size() > kMostDigits) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A card id as ALSA makes them: letters, digits and underscores, not beginning with a digit.
bool IsCardId(std::string_view text) {
  if (text.empty() || text.size() > 16 || IsDigit(text[0])) return false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace

std::optional<int> RawPortName::CardNumber() const {
  return Number(Card);
}

std::string RawPortName::Text() const {
  std::string text = "hw:" + Card + "," + std::to_string(Device);
  if (Subdevice) text += "," + std::to_string(*Subdevice);
  return text;
}

std::optional<RawPortName> ParseRawPortName(std::string_view value) {
  if (!LooksLikeRawPortName(value)) return std::nullopt;
  value.remove_prefix(3);
  std::string_view parts[3];
  std::size_t count = 0;
  while (count < 3) {
    const std::size_t comma = value.find(',');
    parts[count++] = value.substr(0, comma);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
    if (count == 3) return std::nullopt;  // a fourth part
  }
  if (count < 2) return std::nullopt;
  RawPortName name;
  if (!Number(parts[0]) && !IsCardId(parts[0])) return std::nullopt;
  name.Card = std::string(parts[0]);
  const std::optional<int> device = Number(parts[1]);
  if (!device) return std::nullopt;
  name.Device = *device;
  if (count == 3) {
    name.Subdevice = Number(parts[2]);
    if (!name.Subdevice) return std::nullopt;
  }
  return name;
}

}  // namespace varnelodium
