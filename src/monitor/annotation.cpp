#include "monitor/annotation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "midi/format_text.h"

namespace varnelodium {

std::string AnnotationLine(Duration sinceOrigin, std::string_view reading) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(sinceOrigin);
  const long long count = std::max<long long>(0, milliseconds.count());
  char time[32];
  std::snprintf(time, sizeof time, "%4lld.%03lld ", count / 1000, count % 1000);
  std::string text = time;
  text += reading;
  return text;
}

void Annotator::Reset(MonoTime origin) {
  parser_.Reset();
  origin_ = origin;
  start_known_ = false;
}

void Annotator::NoLineFor(std::uint64_t line) {
  if (start_known_ && start_line_ == line) start_known_ = false;
}

template <bool kShow>
void Annotator::Step(std::uint8_t byte, std::uint64_t line, Clock* clock,
                     std::vector<Note>* notes) {
  std::optional<MonoTime> arrived;
  const auto now = [&] {
    if (!arrived) arrived = clock != nullptr ? clock->Now() : MonoTime{};
    return *arrived;
  };
  // Whether the message that was open goes on with this byte; a message the parser delivers
  // while it does began earlier, any other began with this byte.
  bool open = parser_.MessageOpen();
  parser_.Feed(byte, [&](const midi::Message& message) {
    const bool earlier = open && !midi::IsRealTime(message.Status);
    if (message.Kind == midi::MessageKind::Incomplete || earlier) {
      // A piece of a SysEx longer than the parser holds: the message goes on.
      if (message.Continues) return;
      open = false;
      if constexpr (kShow) {
        // A message whose first byte made no line has nothing to stand beside.
        if (start_known_ && notes != nullptr) {
          notes->push_back({start_line_, AnnotationLine(start_time_ - origin_,
                                                        midi::AnnotationText(message, naming_))});
        }
      }
      start_known_ = false;
      return;
    }
    if constexpr (kShow) {
      // Active Sensing is a notice, not a line.
      if (notes == nullptr || message.Kind == midi::MessageKind::ActiveSensing) return;
      notes->push_back(
          {line, AnnotationLine(now() - origin_, midi::AnnotationText(message, naming_))});
    }
  });
  if (parser_.MessageOpen() && !open) {
    start_known_ = true;
    start_line_ = line;
    // Following the stream, no clock is read: no time is shown.
    if constexpr (kShow) {
      start_time_ = now();
    } else {
      start_time_ = MonoTime{};
    }
  }
}

void Annotator::Byte(std::uint8_t byte, std::uint64_t line, Clock* clock,
                     std::vector<Note>* notes) {
  Step<true>(byte, line, clock, notes);
}

// Follow runs for every byte while nothing is annotated: all that it calls is compiled into it,
// so that a byte makes no call into the parser (whose step, made from a template's sink, the
// compiler would keep apart).
[[gnu::flatten]] void Annotator::Follow(std::uint8_t byte, std::uint64_t line) {
  Step<false>(byte, line, nullptr, nullptr);
}

}  // namespace varnelodium
