#include "core/safe_text.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "core/locale.h"

namespace varnelodium {

namespace {

constexpr char kReplacement = '?';
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBell = 0x07;

struct CodeRange {
  char32_t First;
  char32_t Last;
};

// Code points that a terminal acts on or that reorder what follows: C1 controls, the bidi
// marks, embeddings, overrides and isolates, and the line and paragraph separators.
constexpr std::array<CodeRange, 5> kControlRanges{{
    {0x80, 0x9F},
    {0x200E, 0x200F},
    {0x2028, 0x202E},
    {0x2066, 0x2069},
    {0xFFF9, 0xFFFB},
}};

bool IsControlCodePoint(char32_t code) {
  for (const CodeRange& range : kControlRanges) {
    if (code >= range.First && code <= range.Last) return true;
  }
  return false;
}

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The length of the escape sequence that starts at text[at] (an ESC): CSI with its parameters,
// the string commands (OSC, DCS, APC, PM, SOS) up to their terminator, or ESC with its
// intermediates and final byte. An unfinished sequence runs to the end of the text.
std::size_t EscapeSequenceLength(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (i >= text.size()) return i - at;
  const unsigned char kind = byteAt(i);
  if (kind == '[') {
    ++i;
    while (i < text.size() && InRange(byteAt(i), 0x30, 0x3F)) ++i;
    while (i < text.size() && InRange(byteAt(i), 0x20, 0x2F)) ++i;
    if (i < text.size() && InRange(byteAt(i), 0x40, 0x7E)) ++i;
    return i - at;
  }
  if (std::strchr("]P_^X", kind) != nullptr) {
    ++i;
    while (i < text.size()) {
      if (byteAt(i) == kBell) return i + 1 - at;
      if (byteAt(i) == kEscape && i + 1 < text.size() && text[i + 1] == '\\') return i + 2 - at;
      ++i;
    }
    return i - at;
  }
  while (i < text.size() && InRange(byteAt(i), 0x20, 0x2F)) ++i;
  if (i < text.size() && InRange(byteAt(i), 0x30, 0x7E)) ++i;
  return i - at;
}

// The length of the valid UTF-8 character at text[at] and its code point, or 0 when the bytes
// there are not one (a stray continuation byte, an overlong form, a surrogate, a cut-off end).
std::size_t Utf8Length(std::string_view text, std::size_t at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2, code = lead & 0x1Fu, minimum = 0x80;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3, code = lead & 0x0Fu, minimum = 0x800;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4, code = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string TerminalSafe(std::string_view text, bool utf8) {
  text = TrimBlanks(text);
  std::string safe;
  safe.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == kEscape) {
      safe += kReplacement;
      at += EscapeSequenceLength(text, at);
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      safe += kReplacement;
      ++at;
      continue;
    }
    if (byte < 0x80) {
      safe += static_cast<char>(byte);
      ++at;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = Utf8Length(text, at, code);
    if (length == 0) {
      safe += kReplacement;
      ++at;
      continue;
    }
    if (utf8 && !IsControlCodePoint(code)) {
      safe.append(text.substr(at, length));
    } else {
      safe += kReplacement;
    }
    at += length;
  }
  return safe;
}

std::string TerminalSafeHere(std::string_view text) {
  return TerminalSafe(text, LocaleIsUtf8());
}

}  // namespace varnelodium
