#include "monitor/screen_sink.h"

#include <cstdint>

#include "routines/screen_layout.h"
#include "routines/text_console.h"

namespace varnelodium {

namespace {

constexpr int kCursorHidden = 0;

}  // namespace

void ScreenSink::Line(Int16 value, std::string_view description,
                      std::span<const char, kEventLineLength + 1> text) {
  TextConsole& console = screen_.Console;
  ScrollRegion(console, EventRegionTop, 1, EventRegionBottom, kColumns, 1, ScrollUpService);
  MoveCursor(console, EventRegionBottom, 2, kCursorHidden);
  WriteTemplate(console, EventTemplate, std::string_view(text.data(), 2),
                static_cast<std::uint8_t>(value), description);
  EndLine(console);
}

void ScreenSink::ShowNotice(std::string_view text) {
  // The filter's text may be longer than the notice that takes its place.
  if (!idleNotice_.empty()) varnelodium::ClearNotice(screen_);
  varnelodium::ShowNotice(screen_, text);
}

void ScreenSink::ClearNotice() {
  varnelodium::ClearNotice(screen_);
  if (!idleNotice_.empty()) varnelodium::ShowNotice(screen_, idleNotice_);
}

void ScreenSink::InputNotice(std::string_view text) {
  if (!idleNotice_.empty()) varnelodium::ClearNotice(screen_);
  varnelodium::ShowNotice(screen_, text.substr(0, kColumns - 2));
}

}  // namespace varnelodium
