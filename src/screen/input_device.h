// The terminal's keyboard and mouse reports, as the menu input and the mouse service take them.
#pragma once

#include <cstdint>

namespace varnelodium {

struct MouseState;

// The PC scan codes of the keys without a character of their own. The PC gives the same scan code
// to a key with and without Shift.
inline constexpr std::uint8_t kScanShiftTab = 15;
inline constexpr std::uint8_t kScanF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kScanHome = 71;
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanPageUp = 73;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanCentre = 76;  // the keypad's 5
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanEnd = 79;
inline constexpr std::uint8_t kScanDown = 80;
inline constexpr std::uint8_t kScanPageDown = 81;
inline constexpr std::uint8_t kScanInsert = 82;
inline constexpr std::uint8_t kScanDelete = 83;
inline constexpr std::uint8_t kScanF11 = 133;
inline constexpr std::uint8_t kScanF12 = 134;

// The characters of the keys that give a control character.
inline constexpr std::uint8_t kKeyBackspace = 8;
inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEscape = 27;

// One key as the terminal delivered it.
struct RawKey {
  enum class Kind : std::uint8_t {
    None,         // no key waiting
    Character,    // a key with a character of its own: Code is the character
    FunctionKey,  // F1..F10: Code is 1..10
    Other,        // any other key without a character (arrows, F11, ...): Code is its scan code
  };
  Kind Type = Kind::None;
  std::uint8_t Code = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // Takes everything the terminal has sent so far without blocking: mouse reports go into
  // `mouse` (MouseReport), keys are queued for NextKey.
  virtual void Pump(MouseState& mouse) = 0;
  // The oldest queued key (after a Pump), or a key of kind None.
  virtual RawKey NextKey() = 0;
  // Descriptor that becomes readable when the terminal sends something.
  virtual int Descriptor() const = 0;
  // The program's wait found the descriptor readable: the next Pump looks at once.
  virtual void NoteWaiting() {}
  // True when the terminal delivers mouse reports.
  virtual bool HasMouse() const = 0;
};

}  // namespace varnelodium
