#include "monitor/message_sink.h"

#include <stdio.h>

#include "midi/format_text.h"

namespace varnelodium {

MessageSink::MessageSink(std::FILE* out, DumpFormat format, const midi::Filter& filter,
                         midi::NoteNaming naming)
    : out_(out), format_(format), filter_(filter), naming_(naming), json_(naming) {}

void MessageSink::Take(std::span<const std::uint8_t> bytes, std::chrono::microseconds time) {
  parser_.Feed(bytes, [this, time](const midi::Message& message) { Add(message, time); });
  WriteOut();
}

void MessageSink::Finish(std::chrono::microseconds time) {
  parser_.Finish([this, time](const midi::Message& message) { Add(message, time); });
  WriteOut();
}

void MessageSink::Add(const midi::Message& message, std::chrono::microseconds time) {
  if (!filter_.Shows(message)) return;
  if (format_ == DumpFormat::Json) {
    json_.Append(text_, message, time);
  } else {
    midi::AppendMessageLine(text_, message, time, naming_);
  }
}

void MessageSink::WriteOut() {
  if (text_.empty()) return;
  fwrite_unlocked(text_.data(), 1, text_.size(), out_);
  text_.clear();
}

}  // namespace varnelodium
