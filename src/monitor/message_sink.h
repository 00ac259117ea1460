// --dump --format messages|json: the bytes of the input through the MIDI 1.0 parser, one line a
// message, apart from the event-line decoder. The filter applies to the parser's messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "midi/filter.h"
#include "midi/format_json.h"
#include "midi/names.h"
#include "midi/parser.h"

namespace varnelodium {

// What --dump writes: the event lines (the decoder's view), or the parser's messages.
enum class DumpFormat { Lines, Messages, Json };

class MessageSink {
 public:
  MessageSink(std::FILE* out, DumpFormat format, const midi::Filter& filter,
              midi::NoteNaming naming);
  // A batch of bytes that arrived together, `time` after the input was opened: the messages they
  // complete go to the stream (into its buffer; the caller flushes it).
  void Take(std::span<const std::uint8_t> bytes, std::chrono::microseconds time);
  // The end of the input: a message cut off there is written as incomplete.
  void Finish(std::chrono::microseconds time);

 private:
  void Add(const midi::Message& message, std::chrono::microseconds time);
  void WriteOut();

  std::FILE* out_;
  DumpFormat format_;
  midi::Filter filter_;
  midi::NoteNaming naming_;
  midi::JsonFormat json_;
  midi::Parser parser_;
  std::string text_;
};

}  // namespace varnelodium
