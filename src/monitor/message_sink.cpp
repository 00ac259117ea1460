#include "monitor/message_sink.h"

#include <stdio.h>

#include "driver/midi_in/safe_text.h"
#include "midi/format_text.h"

namespace varnelodium {

MessageSink::MessageSink(std::FILE* out, DumpFormat format, const midi::Filter& filter,
                         midi::NoteNaming naming)
    : out_(out), format_(format), filter_(filter), naming_(naming), json_(naming) {}

void MessageSink::SetSources(const SourceTags* tags) {
  tags_ = tags;
  json_by_source_.clear();
  labels_.clear();
  if (tags_ == nullptr) return;
  for (const std::string& name : tags_->Names()) {
    json_by_source_.emplace_back(naming_, name);
    labels_.push_back("  " + TerminalSafe(name));
  }
}

void MessageSink::Take(std::span<const std::uint8_t> bytes, std::chrono::microseconds time,
                       std::uint64_t offset) {
  const auto add = [this, time](const midi::Message& message) { Add(message, time); };
  if (tags_ == nullptr) {
    parser_.Feed(bytes, add);
  } else {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      offset_ = offset + i;
      parser_.Feed(bytes[i], add);
    }
  }
  WriteOut();
}

std::size_t MessageSink::SourceOfMessage() const {
  return tags_ == nullptr ? 0 : tags_->InputAt(offset_);
}

void MessageSink::Finish(std::chrono::microseconds time) {
  parser_.Finish([this, time](const midi::Message& message) { Add(message, time); });
  WriteOut();
}

void MessageSink::Add(const midi::Message& message, std::chrono::microseconds time) {
  if (!filter_.Shows(message)) return;
  const std::size_t source = tags_ == nullptr ? labels_.size() : SourceOfMessage();
  if (format_ == DumpFormat::Json) {
    (source < json_by_source_.size() ? json_by_source_[source] : json_)
        .Append(text_, message, time);
  } else {
    midi::AppendMessageLine(text_, message, time, naming_);
    if (source < labels_.size()) text_.insert(text_.size() - 1, labels_[source]);
  }
}

void MessageSink::WriteOut() {
  if (text_.empty()) return;
  fwrite_unlocked(text_.data(), 1, text_.size(), out_);
  text_.clear();
}

}  // namespace varnelodium
