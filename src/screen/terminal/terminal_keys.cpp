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
    {KEY_UP, Scan(kScanUp)},
    {KEY_DOWN, Scan(kScanDown)},
    {KEY_LEFT, Scan(kScanLeft)},
    {KEY_RIGHT, Scan(kScanRight)},
    {KEY_HOME, Scan(kScanHome)},
    {KEY_END, Scan(kScanEnd)},
    {KEY_PPAGE, Scan(kScanPageUp)},
    {KEY_NPAGE, Scan(kScanPageDown)},
    {KEY_IC, Scan(kScanInsert)},
    {KEY_DC, Scan(kScanDelete)},
    {KEY_SR, Scan(kScanUp)},
    {KEY_SF, Scan(kScanDown)},
    {KEY_SLEFT, Scan(kScanLeft)},
    {KEY_SRIGHT, Scan(kScanRight)},
    {KEY_SHOME, Scan(kScanHome)},
    {KEY_SEND, Scan(kScanEnd)},
    {KEY_SPREVIOUS, Scan(kScanPageUp)},
    {KEY_SNEXT, Scan(kScanPageDown)},
    {KEY_SIC, Scan(kScanInsert)},
    {KEY_SDC, Scan(kScanDelete)},
    {KEY_A1, Scan(kScanHome)},
    {KEY_A3, Scan(kScanPageUp)},
    {KEY_B2, Scan(kScanCentre)},
    {KEY_BEG, Scan(kScanCentre)},
    {KEY_C1, Scan(kScanEnd)},
    {KEY_C3, Scan(kScanPageDown)},
    {KEY_BTAB, Scan(kScanShiftTab)},
    {KEY_ENTER, Char(kKeyEnter)},
    {KEY_BACKSPACE, Char(kKeyBackspace)},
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
  table[next++] = {KEY_F(11), Scan(kScanF11)};
  table[next++] = {KEY_F(12), Scan(kScanF12)};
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
    {"[23~", Scan(kScanF11)},
    {"[24~", Scan(kScanF12)},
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
    {"[W", Scan(kScanF11)},
    {"[X", Scan(kScanF12)},
    // Cursor and editing keys, in normal and application mode.
    {"[A", Scan(kScanUp)},
    {"[B", Scan(kScanDown)},
    {"[C", Scan(kScanRight)},
    {"[D", Scan(kScanLeft)},
    {"OA", Scan(kScanUp)},
    {"OB", Scan(kScanDown)},
    {"OC", Scan(kScanRight)},
    {"OD", Scan(kScanLeft)},
    {"[H", Scan(kScanHome)},
    {"[F", Scan(kScanEnd)},
    {"OH", Scan(kScanHome)},
    {"OF", Scan(kScanEnd)},
    {"[1~", Scan(kScanHome)},
    {"[7~", Scan(kScanHome)},
    {"[4~", Scan(kScanEnd)},
    {"[8~", Scan(kScanEnd)},
    {"[5~", Scan(kScanPageUp)},
    {"[6~", Scan(kScanPageDown)},
    {"[2~", Scan(kScanInsert)},
    {"[3~", Scan(kScanDelete)},
    {"[E", Scan(kScanCentre)},
    {"OE", Scan(kScanCentre)},
    {"[G", Scan(kScanCentre)},
    {"[Z", Scan(kScanShiftTab)},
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
  if (text_.size() == 1) keys.push_back(Char(kKeyEscape));
  text_.clear();
}

void EscapeSequences::Finish(std::deque<RawKey>& keys) {
  if (const std::optional<RawKey> key = KeyOfSequence(std::string_view(text_).substr(1))) {
    keys.push_back(*key);
  }
  text_.clear();
}

RawKey KeyFromCharacter(std::uint32_t character) {
  if (character == kDelete) return Char(kKeyBackspace);
  if (character < kAsciiEnd) return Char(static_cast<std::uint8_t>(character));
  return Char(UnicodeToCp437(static_cast<char32_t>(character)).value_or('?'));
}

}  // namespace varnelodium
