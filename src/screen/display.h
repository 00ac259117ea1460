// A real screen that shows the console model: the terminal adapter implements this.
#pragma once

namespace varnelodium {

struct TextConsole;
struct MouseState;

class Display {
 public:
  virtual ~Display() = default;
  // Brings the screen up to date with the model (only what changed), with the mouse pointer drawn
  // where it is shown.
  virtual void Present(TextConsole& console, const MouseState& mouse) = 0;
  // True when Present has something to do: the model or the pointer changed since the screen
  // last took them, or output the terminal did not take yet is waiting.
  virtual bool Behind(const TextConsole& console, const MouseState& mouse) const = 0;
  // Descriptor to watch for a resize or other screen event, or -1.
  virtual int Descriptor() const { return -1; }
  // Gives the terminal back as it was. Safe to call more than once, and from the failure path.
  virtual void Restore() = 0;
};

}  // namespace varnelodium
