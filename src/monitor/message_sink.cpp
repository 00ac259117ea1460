#include "monitor/message_sink.h"

#include <stdio.h>

#include "core/safe_text.h"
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
    labels_.push_back("  " + TerminalSafeHere(name));
  }
}

void MessageSink::Take(std::span<const std::uint8_t> bytes, std::chrono::microseconds time,
                       std::uint64_t offset) {
  if (tags_ == nullptr) {
    parser_.Feed(
        bytes, [this, time](const midi::Message& message) { Add(message, time, labels_.size()); });
  } else {
    for (std::size_t i = 0; i < bytes.size(); ++i) TakeTagged(bytes[i], time, offset + i);
  }
  WriteOut();
}

// A message belongs to the input of its first byte: one that another input's status byte (or a
// byte of the merge's own) ends is still its own input's. One whose status the merge put back
// came by running status on its input.
void MessageSink::TakeTagged(std::uint8_t byte, std::chrono::microseconds time,
                             std::uint64_t offset) {
  const std::size_t here = tags_->InputAt(offset);
  const bool putBack = tags_->PutBackAt(offset);
  bool open = parser_.MessageOpen();
  parser_.Feed(byte, [&](const midi::Message& message) {
    const bool earlier = open && !midi::IsRealTime(message.Status);
    if (earlier && !message.Continues) open = false;
    if (earlier && open_put_back_) {
      midi::Message asItCame = message;
      asItCame.RunningStatus = true;
      Add(asItCame, time, open_source_);
    } else {
      Add(message, time, earlier ? open_source_ : here);
    }
  });
  if (parser_.MessageOpen() && !open) {
    open_source_ = here;
    open_put_back_ = putBack;
  }
}

void MessageSink::Finish(std::chrono::microseconds time) {
  const std::size_t source = tags_ == nullptr ? labels_.size() : open_source_;
  parser_.Finish(
      [this, time, source](const midi::Message& message) { Add(message, time, source); });
  WriteOut();
}

void MessageSink::Add(const midi::Message& message, std::chrono::microseconds time,
                      std::size_t source) {
  if (!filter_.Shows(message)) return;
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
