#include "screen/terminal/terminal_keys.h"

#include <curses.h>

#include <algorithm>
#include <array>

#include "screen/cp437.h"

namespace varnelodium {
namespace {

struct KeyEntry {
  int Curses;
  RawKey Raw;
};

constexpr RawKey Scan(std::uint8_t code) {
  return RawKey{RawKey::Kind::Other, code};
}
constexpr RawKey Char(std::uint8_t code) {
  return RawKey{RawKey::Kind::Character, code};
}

// Keys with fixed codes. The PC gives the same scan code to a key with and without Shift.
constexpr KeyEntry kFixedKeys[] = {
    {KEY_UP, Scan(72)},        {KEY_DOWN, Scan(80)},   {KEY_LEFT, Scan(75)},  {KEY_RIGHT, Scan(77)},
    {KEY_HOME, Scan(71)},      {KEY_END, Scan(79)},    {KEY_PPAGE, Scan(73)}, {KEY_NPAGE, Scan(81)},
    {KEY_IC, Scan(82)},        {KEY_DC, Scan(83)},     {KEY_SR, Scan(72)},    {KEY_SF, Scan(80)},
    {KEY_SLEFT, Scan(75)},     {KEY_SRIGHT, Scan(77)}, {KEY_SHOME, Scan(71)}, {KEY_SEND, Scan(79)},
    {KEY_SPREVIOUS, Scan(73)}, {KEY_SNEXT, Scan(81)},  {KEY_SIC, Scan(82)},   {KEY_SDC, Scan(83)},
    {KEY_A1, Scan(71)},        {KEY_A3, Scan(73)},     {KEY_B2, Scan(76)},    {KEY_BEG, Scan(76)},
    {KEY_C1, Scan(79)},        {KEY_C3, Scan(81)},     {KEY_BTAB, Scan(15)},  {KEY_ENTER, Char(13)},
    {KEY_BACKSPACE, Char(8)},
};

// Function keys. curses numbers them as xterm sends them: F1..F12, then Shift (F13..F24),
// Ctrl (F25..F36), Ctrl+Shift (F37..F48) and Alt (F49..F60) with F1..F12.
struct FunctionKeyGroup {
  int FirstCurses;          // the curses number of this group's F1
  std::uint8_t FirstScan;   // the PC scan code of this group's F1
  std::uint8_t ElevenScan;  // the PC scan code of this group's F11 (F12 is the next one)
};
constexpr FunctionKeyGroup kFunctionKeyGroups[] = {
    {13, 84, 135},   // Shift
    {25, 94, 137},   // Ctrl
    {49, 104, 139},  // Alt
};

constexpr int kFunctionKeysPerGroup = 12;
constexpr std::size_t kTableSize =
    std::size(kFixedKeys) + 2 + kFunctionKeysPerGroup * std::size(kFunctionKeyGroups);

constexpr std::array<KeyEntry, kTableSize> BuildKeyTable() {
  std::array<KeyEntry, kTableSize> table{};
  std::size_t next = 0;
  for (const KeyEntry& entry : kFixedKeys) table[next++] = entry;
  table[next++] = {KEY_F(11), Scan(133)};
  table[next++] = {KEY_F(12), Scan(134)};
  for (const FunctionKeyGroup& group : kFunctionKeyGroups) {
    for (int key = 0; key < kFunctionKeysPerGroup; ++key) {
      const int scan = key < 10 ? group.FirstScan + key : group.ElevenScan + key - 10;
      table[next++] = {KEY_F(group.FirstCurses + key), Scan(static_cast<std::uint8_t>(scan))};
    }
  }
  return table;
}

constexpr std::array<KeyEntry, kTableSize> kKeyTable = BuildKeyTable();

constexpr int kFunctionKeys = 10;  // F1..F10, the keys of the menu slots
constexpr std::uint32_t kDelete = 0x7F;
constexpr std::uint32_t kAsciiEnd = 0x80;

}  // namespace

RawKey KeyFromCurses(int keyCode) {
  if (keyCode >= KEY_F(1) && keyCode <= KEY_F(kFunctionKeys)) {
    return RawKey{RawKey::Kind::FunctionKey, static_cast<std::uint8_t>(keyCode - KEY_F0)};
  }
  const auto* found =
      std::find_if(kKeyTable.begin(), kKeyTable.end(),
                   [keyCode](const KeyEntry& entry) { return entry.Curses == keyCode; });
  return found != kKeyTable.end() ? found->Raw : Scan(kUnknownKeyCode);
}

namespace {

struct SequenceEntry {
  std::string_view Sequence;  // without its ESC
  RawKey Key;
};

constexpr RawKey FKey(std::uint8_t n) {
  return RawKey{RawKey::Kind::FunctionKey, n};
}

constexpr SequenceEntry kSequences[] = {
    // xterm, vt100 and their followers.
    {"OP", FKey(1)},
    {"OQ", FKey(2)},
    {"OR", FKey(3)},
    {"OS", FKey(4)},
    // VT220, PuTTY and rxvt; xterm from F5 on.
    {"[11~", FKey(1)},
    {"[12~", FKey(2)},
    {"[13~", FKey(3)},
    {"[14~", FKey(4)},
    {"[15~", FKey(5)},
    {"[17~", FKey(6)},
    {"[18~", FKey(7)},
    {"[19~", FKey(8)},
    {"[20~", FKey(9)},
    {"[21~", FKey(10)},
    {"[23~", Scan(133)},
    {"[24~", Scan(134)},
    // The Linux console.
    {"[[A", FKey(1)},
    {"[[B", FKey(2)},
    {"[[C", FKey(3)},
    {"[[D", FKey(4)},
    {"[[E", FKey(5)},
    // SCO.
    {"[M", FKey(1)},
    {"[N", FKey(2)},
    {"[O", FKey(3)},
    {"[P", FKey(4)},
    {"[Q", FKey(5)},
    {"[R", FKey(6)},
    {"[S", FKey(7)},
    {"[T", FKey(8)},
    {"[U", FKey(9)},
    {"[V", FKey(10)},
    {"[W", Scan(133)},
    {"[X", Scan(134)},
    // Cursor and editing keys, in normal and application mode.
    {"[A", Scan(72)},
    {"[B", Scan(80)},
    {"[C", Scan(77)},
    {"[D", Scan(75)},
    {"OA", Scan(72)},
    {"OB", Scan(80)},
    {"OC", Scan(77)},
    {"OD", Scan(75)},
    {"[H", Scan(71)},
    {"[F", Scan(79)},
    {"OH", Scan(71)},
    {"OF", Scan(79)},
    {"[1~", Scan(71)},
    {"[7~", Scan(71)},
    {"[4~", Scan(79)},
    {"[8~", Scan(79)},
    {"[5~", Scan(73)},
    {"[6~", Scan(81)},
    {"[2~", Scan(82)},
    {"[3~", Scan(83)},
    {"[E", Scan(76)},
    {"OE", Scan(76)},
    {"[G", Scan(76)},
    {"[Z", Scan(15)},
};

constexpr std::uint32_t kEscape = 0x1B;

bool IsFinal(std::uint32_t c) {
  return (c >= 0x40 && c <= 0x7E) || c == '$';  // rxvt ends Shift+F keys with '$'
}
bool IsParameterOrIntermediate(std::uint32_t c) {
  return c >= 0x20 && c <= 0x3F;
}

// Where a sequence stands once `c` has been added to `text` (ESC and at least one more).
enum class SequenceState { Going, Complete, Broken };

SequenceState StateAfter(std::string_view text, std::uint32_t c) {
  const std::size_t length = text.size();  // before c
  if (length == 1) {
    // ESC [ and ESC O begin the keys' sequences; ESC and anything else is Alt with that key.
    return c == '[' || c == 'O' ? SequenceState::Going : SequenceState::Complete;
  }
  if (text[1] == '[' && length == 2 && c == '[') return SequenceState::Going;  // Linux console
  if (text[1] == '[' && length == 3 && text[2] == '[') {
    return c >= 0x20 && c <= 0x7E ? SequenceState::Complete : SequenceState::Broken;
  }
  if (IsFinal(c)) return SequenceState::Complete;
  return IsParameterOrIntermediate(c) ? SequenceState::Going : SequenceState::Broken;
}

}  // namespace

std::optional<RawKey> KeyOfSequence(std::string_view sequence) {
  for (const SequenceEntry& entry : kSequences) {
    if (entry.Sequence == sequence) return entry.Key;
  }
  return std::nullopt;
}

bool EscapeSequences::Take(std::uint32_t character, std::deque<RawKey>& keys) {
  if (text_.empty()) {
    if (character != kEscape) return false;
    text_.push_back('\x1B');
    return true;
  }
  if (character == kEscape) {
    // A second ESC: the first was the Escape key alone, or a sequence cut short.
    End(keys);
    text_.push_back('\x1B');
    return true;
  }
  switch (StateAfter(text_, character)) {
    case SequenceState::Going:
      text_.push_back(static_cast<char>(character));
      return true;
    case SequenceState::Complete:
      if (character < kAsciiEnd) text_.push_back(static_cast<char>(character));
      Finish(keys);
      return true;
    case SequenceState::Broken:
      // A control character inside a sequence: the sequence is dropped, the character stands.
      text_.clear();
      return false;
  }
  return false;
}

bool EscapeSequences::TakeCursesKey() {
  if (text_.empty()) return false;
  text_.clear();
  return true;
}

void EscapeSequences::End(std::deque<RawKey>& keys) {
  if (text_.size() == 1) keys.push_back(Char(27));
  text_.clear();
}

void EscapeSequences::Finish(std::deque<RawKey>& keys) {
  if (const std::optional<RawKey> key = KeyOfSequence(std::string_view(text_).substr(1))) {
    keys.push_back(*key);
  }
  text_.clear();
}

RawKey KeyFromCharacter(std::uint32_t character) {
  if (character == kDelete) return Char(8);
  if (character < kAsciiEnd) return Char(static_cast<std::uint8_t>(character));
  return Char(UnicodeToCp437(static_cast<char32_t>(character)).value_or('?'));
}

}  // namespace varnelodium
