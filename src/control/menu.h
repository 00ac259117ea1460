// The menu-slot model: the ten slots of row 24, the function-key bindings and the poll pass that
// turns a key or a left-button release into a slot number.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "control/types.h"

namespace varnelodium {

struct ProgramState;

struct MenuSlot {
  std::string_view Caption;  // empty for a blank slot
  std::string_view Letter;   // one upper-case letter, or empty
};
// Slots 1..10 at indexes 0..9.
using MenuTable = std::array<MenuSlot, 10>;

extern const MenuTable MainMenuSlots;
extern const MenuTable MonitorSlots;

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
