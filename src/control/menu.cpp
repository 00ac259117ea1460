#include "control/menu.h"

#include "control/program_state.h"
#include "control/signals.h"
#include "screen/input_device.h"
#include "screen/screen_layout.h"

namespace varnelodium {

const MenuTable MainMenuSlots = {{
    {"View", "V", Command::View, "open the monitor (the interface goes into UART mode)"},
    {"", "", Command::None, ""},
    {"", "", Command::None, ""},
    {"", "", Command::None, ""},
    {"", "", Command::None, ""},
    {"Play", "P", Command::Play, "send the interface MIDI Start, or MIDI Stop when on"},
    {"Metro", "M", Command::Metro, "the interface's metronome on or off"},
    {"", "", Command::None, ""},
    {"", "", Command::None, ""},
    {"Quit", "Q", Command::Quit, "quit the program"},
}};

const MenuTable MonitorSlots = {{
    {"", "", Command::None, ""},
    {"File", "F", Command::File, "append the event lines to monitor.dat, on or off"},
    {"", "", Command::None, ""},
    {"Print", "P", Command::Print, "echo the event lines to the printer, on or off"},
    {"", "", Command::None, ""},
    {"", "", Command::None, ""},
    {"", "", Command::None, ""},
    {"", "", Command::None, ""},
    {"", "", Command::None, ""},
    {"Quit", "Q", Command::LeaveMonitor, "back to the main menu"},
}};

Command CommandOf(const MenuTable& table, int slot) {
  if (slot < 1 || slot > static_cast<int>(table.size())) return Command::None;
  return table[static_cast<std::size_t>(slot - 1)].Does;
}

int SlotOf(const MenuTable& table, Command command) {
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (table[k].Does == command) return static_cast<int>(k) + 1;
  }
  return 0;
}

namespace {

constexpr std::size_t kBindingLimit = 15;
// The menu row in pixels, and a slot's width: eight cells.
constexpr Int16 kMenuRowPixel = (MenuRow - 1) * kPixelsPerCell;
constexpr double kSlotPixels = 8.0 * kPixelsPerCell;

// A key without a character of its own: a zero character and its scan code. Never equal to a
// slot letter.
std::string ExtendedKey(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

void BindFunctionKey(ProgramState& state, int n, std::string_view text) {
  if (n < 1 || n > 10) return;
  state.Keys.Keys[n - 1] = std::string(text.substr(0, kBindingLimit));
}

std::string PollKey(ProgramState& state) {
  FunctionKeyBindings& keys = state.Keys;
  if (!keys.Pending.empty()) {
    std::string next(1, keys.Pending.front());
    keys.Pending.erase(0, 1);
    return next;
  }
  if (state.Io.Input == nullptr) return {};
  const RawKey key = state.Io.Input->NextKey();
  switch (key.Type) {
    case RawKey::Kind::None:
      return {};
    case RawKey::Kind::Character:
      return std::string(1, static_cast<char>(key.Code));
    case RawKey::Kind::FunctionKey: {
      const int n = key.Code;
      if (n < 1 || n > 10) return ExtendedKey(key.Code);
      const std::string& binding = keys.Keys[n - 1];
      if (binding.empty()) return ExtendedKey(kScanF1 + n - 1);
      keys.Pending = binding.substr(1);
      return binding.substr(0, 1);
    }
    case RawKey::Kind::Other:
      return ExtendedKey(key.Code);
  }
  return {};
}

void LoadMenu(ProgramState& state, const MenuTable& table) {
  for (int k = 1; k <= 10; ++k) {
    const MenuSlot& slot = table[k - 1];
    BindFunctionKey(state, k, slot.Letter);
    state.Screen.Captions[k - 1] = std::string(slot.Caption);
  }
  DrawMenuBar(state.Screen);
}

Int16 SlotAtPixel(Int16 x) {
  return static_cast<Int16>(static_cast<int>(static_cast<double>(x) / kSlotPixels) + 1);
}

Int16 PollMenuChoice(ProgramState& state, const MenuTable& table) {
  EndIfSignalled();
  if (state.Io.Input != nullptr) state.Io.Input->Pump(state.Screen.Mouse);
  if (state.Screen.MousePresent != 0) {
    Int16 m1 = MouseFnReleaseInfo, m2 = 0, m3 = 0, m4 = 0;
    MouseCall(state.Screen.Mouse, m1, m2, m3, m4);
    if (m2 > 0 && m4 == kMenuRowPixel) return SlotAtPixel(m3);
  }
  state.KeyString = UpperCase(PollKey(state));
  if (state.KeyString.empty()) return 0;
  for (int k = 1; k <= 10; ++k) {
    const std::string_view letter = table[k - 1].Letter;
    if (!letter.empty() && state.KeyString == letter) return static_cast<Int16>(k);
  }
  return 0;
}

}  // namespace varnelodium
