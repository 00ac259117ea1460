// --dump: the event lines on an output stream (standard output), one per line; no notice is
// shown there, and a change of the MIDI input goes to standard error. With another --format the
// lines come from a MessageSink on the same stream, and this sink takes the notices alone.
#pragma once

#include <cstdio>

#include "monitor/event_sink.h"

namespace varnelodium {

class DumpSink : public EventSink {
 public:
  explicit DumpSink(std::FILE* out) : out_(out) {}
  void Line(Int16 value, std::string_view description,
            std::span<const char, kEventLineLength + 1> text) override;
  void ShowNotice(std::string_view) override {}
  void ClearNotice() override {}
  void InputNotice(std::string_view text) override;
  // Writes out what the stream's buffer holds, so that a live input's lines reach a pipe at once
  // while a file's still go in large writes.
  void Flush() override;
  bool Broken() const override;

 private:
  std::FILE* out_;
};

}  // namespace varnelodium
