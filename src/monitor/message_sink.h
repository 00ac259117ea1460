// --dump --format messages|json: the bytes of the input through the MIDI 1.0 parser, one line a
// message, apart from the event-line decoder. The filter applies to the parser's messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "driver/emulation/source_tags.h"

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
  // Where several inputs are merged: `tags` tells which one each byte came from, and every message
  // carries its input's name as its source. Null (the default): one input, no source.
  void SetSources(const SourceTags* tags);
  // A batch of bytes that arrived together, `time` after the input was opened: the messages they
  // complete go to the stream (into its buffer; the caller flushes it). `offset` is where the
  // batch's first byte stands in the input's stream, for the sources.
  void Take(std::span<const std::uint8_t> bytes, std::chrono::microseconds time,
            std::uint64_t offset = 0);
  // The end of the input: a message cut off there is written as incomplete.
  void Finish(std::chrono::microseconds time);

 private:
  void TakeTagged(std::uint8_t byte, std::chrono::microseconds time, std::uint64_t offset);
  // `source`: the input the message came from; Names().size() (or with no sources, any) when it
  // is not known.
  void Add(const midi::Message& message, std::chrono::microseconds time, std::size_t source);
  void WriteOut();

  std::FILE* out_;
  DumpFormat format_;
  midi::Filter filter_;
  midi::NoteNaming naming_;
  midi::JsonFormat json_;
  const SourceTags* tags_ = nullptr;
  std::vector<midi::JsonFormat> json_by_source_;  // one per input, with its source
  std::vector<std::string> labels_;               // "  [name]" per input, for messages
  std::size_t open_source_ = 0;                   // the input of the message that is open
  bool open_put_back_ = false;                    // whose status byte the merge put back
  midi::Parser parser_;
  std::string text_;
};

}  // namespace varnelodium
