// The menu-slot model: the ten slots of row 24, the function-key bindings and the poll pass that
// turns a key or a left-button release into a slot number.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/types.h"

namespace varnelodium {

struct ProgramState;

// What choosing a slot does; each mode acts on the command of the slot chosen.
enum class Command : std::uint8_t {
  None,  // a blank slot
  View,
  Play,
  Metro,
  Quit,
  File,
  Print,
  LeaveMonitor,
};

struct MenuSlot {
  std::string_view Caption;  // empty for a blank slot
  std::string_view Letter;   // one upper-case letter, or empty
  Command Does = Command::None;
  std::string_view Help;  // what the slot does, for the help page
};
// Slots 1..10 at indexes 0..9.
using MenuTable = std::array<MenuSlot, 10>;

extern const MenuTable MainMenuSlots;
extern const MenuTable MonitorSlots;

// The command of slot `slot` (1..10); None for a blank slot or a number outside 1..10.
Command CommandOf(const MenuTable& table, int slot);
// The slot (1..10) that carries `command`, or 0.
int SlotOf(const MenuTable& table, Command command);

// F1..F10 at indexes 0..9, each at most 15 characters; Pending holds the rest of a binding that
// is being delivered one character per PollKey.
struct FunctionKeyBindings {
  std::array<std::string, 10> Keys;
  std::string Pending;
};

void BindFunctionKey(ProgramState& state, int n, std::string_view text);
std::string PollKey(ProgramState& state);
void LoadMenu(ProgramState& state, const MenuTable& table);
Int16 PollMenuChoice(ProgramState& state, const MenuTable& table);
Int16 SlotAtPixel(Int16 x);

}  // namespace varnelodium
