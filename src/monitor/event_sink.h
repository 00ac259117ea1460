// Where the event lines are shown: the screen in the monitor, standard output in --dump. The log
// file and the printer get the same lines beside, while they are on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/types.h"
#include "monitor/event_line.h"

namespace varnelodium {

class ScreenSink;

class EventSink {
 public:
  virtual ~EventSink() = default;
  // One event line of `value` and `description`: `text` holds its 41 characters and a line feed.
  virtual void Line(Int16 value, std::string_view description,
                    std::span<const char, kEventLineLength + 1> text) = 0;
  // The Active Sensing notice, and its removal when any other byte arrives.
  virtual void ShowNotice(std::string_view text) = 0;
  virtual void ClearNotice() = 0;
  // A change of the MIDI input the user should see (unplugged, back again).
  virtual void InputNotice(std::string_view text) = 0;
  // Before the program blocks: what has been shown reaches its reader (a pipe, say).
  virtual void Flush() {}
  // Each byte the decoder takes, before the event line it makes (if any).
  virtual void Byte(std::uint8_t /*byte*/) {}
  // The screen's sink, where the monitor's view of its lines can be moved; null for the others.
  virtual ScreenSink* Screen() { return nullptr; }
  // True once the lines can no longer be delivered (the reader of --dump's output went away).
  virtual bool Broken() const { return false; }
};

}  // namespace varnelodium
