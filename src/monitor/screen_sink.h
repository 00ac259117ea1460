// The event lines on the screen: each scrolls the event region up one row and stands on its
// bottom row from column 2; the notices are centred on row 25.
#pragma once

#include <string>
#include <utility>

#include "monitor/event_sink.h"
#include "routines/screen_state.h"

namespace varnelodium {

class ScreenSink : public EventSink {
 public:
  // idleNotice: what row 25 shows when no notice stands there (the filter that is on), or empty.
  explicit ScreenSink(ScreenState& screen, std::string idleNotice = {})
      : screen_(screen), idleNotice_(std::move(idleNotice)) {}
  void Line(Int16 value, std::string_view description,
            std::span<const char, kEventLineLength + 1> text) override;
  void ShowNotice(std::string_view text) override;
  void ClearNotice() override;
  void InputNotice(std::string_view text) override;

 private:
  ScreenState& screen_;
  std::string idleNotice_;
};

}  // namespace varnelodium
