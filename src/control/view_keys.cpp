#include "control/view_keys.h"

#include <string>

#include "monitor/screen_sink.h"

namespace varnelodium {

namespace {

// The scan codes of the keys without a character of their own (the terminal's mouse wheel
// arrives as PgUp and PgDn).
constexpr char kHome = 71;
constexpr char kPageUp = 73;
constexpr char kEnd = 79;
constexpr char kPageDown = 81;

}  // namespace

bool TakeViewKey(ScreenSink& screen, std::string_view key) {
  if (key == " ") {
    screen.MoveView(ScreenSink::Move::Pause);
    return true;
  }
  if (key == "A") {
    screen.SetAnnotate(!screen.Annotating());
    return true;
  }
  if (key.size() != 2 || key[0] != '\0') return false;
  switch (key[1]) {
    case kPageUp:
      screen.MoveView(ScreenSink::Move::PageUp);
      return true;
    case kPageDown:
      screen.MoveView(ScreenSink::Move::PageDown);
      return true;
    case kHome:
      screen.MoveView(ScreenSink::Move::Oldest);
      return true;
    case kEnd:
      screen.MoveView(ScreenSink::Move::Live);
      return true;
    default:
      return false;
  }
}

}  // namespace varnelodium
