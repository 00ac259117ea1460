#include "routines/terminal/terminal_keys.h"

#include <curses.h>

#include <algorithm>
#include <array>

#include "routines/cp437.h"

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

RawKey KeyFromCharacter(std::uint32_t character) {
  if (character == kDelete) return Char(8);
  if (character < kAsciiEnd) return Char(static_cast<std::uint8_t>(character));
  return Char(UnicodeToCp437(static_cast<char32_t>(character)).value_or('?'));
}

}  // namespace varnelodium
