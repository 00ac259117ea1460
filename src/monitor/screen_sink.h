// The event lines on the screen: each scrolls the event region up one row and stands on its
// bottom row from column 2; the notices are centred on row 25.
#pragma once

#include "monitor/event_sink.h"
#include "routines/screen_state.h"

namespace varnelodium {

class ScreenSink : public EventSink {
 public:
  explicit ScreenSink(ScreenState& screen) : screen_(screen) {}
  void Line(Int16 value, std::string_view description,
            std::span<const char, kEventLineLength + 1> text) override;
  void ShowNotice(std::string_view text) override;
  void ClearNotice() override;
  void InputNotice(std::string_view text) override;

 private:
  ScreenState& screen_;
};

}  // namespace varnelodium
