// The screen's record: the 80x25 console model, the mouse service that draws its pointer into
// it, and the menu bar's ten captions that the drawing operations read.
#pragma once

#include <array>
#include <string>

#include "core/types.h"
#include "screen/mouse_service.h"
#include "screen/text_console.h"

namespace varnelodium {

// The captions of slots 1..10 at indexes 0..9.
using MenuBar = std::array<std::string, 10>;

struct ScreenState {
  TextConsole Console;
  MouseState Mouse;
  Int16 MousePresent = 0;
  MenuBar Captions;
};

}  // namespace varnelodium
