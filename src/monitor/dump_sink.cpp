#include "monitor/dump_sink.h"

#include <stdio.h>

namespace varnelodium {

void DumpSink::Line(Int16, std::string_view, std::span<const char, kEventLineLength + 1> text) {
  fwrite_unlocked(text.data(), 1, text.size(), out_);
}

void DumpSink::Flush() {
  std::fflush(out_);
}

bool DumpSink::Broken() const {
  return ferror_unlocked(out_) != 0;
}

void DumpSink::InputNotice(std::string_view text) {
  std::fprintf(stderr, "varnelodium: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace varnelodium
