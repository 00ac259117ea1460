// Appending numbers to text without allocating, for the formats.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace varnelodium::midi::detail {

inline void AppendInt(std::string& out, long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

inline void AppendHex(std::string& out, std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

// Seconds with `decimals` places from microseconds: AppendSeconds(out, 1234567, 6) "1.234567".
inline void AppendSeconds(std::string& out, long long micros, int decimals) {
  if (micros < 0) micros = 0;
  long long scale = 1;
  for (int i = decimals; i < 6; ++i) scale *= 10;
  long long fraction = micros % 1000000 / scale;
  AppendInt(out, micros / 1000000);
  out += '.';
  char digits[6];
  for (int i = decimals - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  out.append(digits, static_cast<std::size_t>(decimals));
}

}  // namespace varnelodium::midi::detail
