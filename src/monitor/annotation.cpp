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

void Annotator::Byte(std::uint8_t byte, std::uint64_t line, Clock* clock,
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
      if (!start_known_) return;  // its first byte made no line
      start_known_ = false;
      if (notes == nullptr) return;
      notes->push_back({start_line_, AnnotationLine(start_time_ - origin_,
                                                    midi::AnnotationText(message, naming_))});
      return;
    }
    // Active Sensing is a notice, not a line.
    if (notes == nullptr || message.Kind == midi::MessageKind::ActiveSensing) return;
    notes->push_back(
        {line, AnnotationLine(now() - origin_, midi::AnnotationText(message, naming_))});
  });
  if (parser_.MessageOpen() && !open) {
    start_known_ = true;
    start_line_ = line;
    start_time_ = now();
  }
}

void Annotator::Follow(std::uint8_t byte, std::uint64_t line) {
  // Byte's steps where no note is made: a message that began earlier and ends now forgets its
  // start, one that begins now keeps it.
  bool open = parser_.MessageOpen();
  parser_.Feed(byte, [&](const midi::Message& message) {
    const bool earlier = open && !midi::IsRealTime(message.Status);
    if ((message.Kind == midi::MessageKind::Incomplete || earlier) && !message.Continues) {
      open = false;
      start_known_ = false;
    }
  });
  if (parser_.MessageOpen() && !open) {
    start_known_ = true;
    start_line_ = line;
    start_time_ = MonoTime{};
  }
}

}  // namespace varnelodium
