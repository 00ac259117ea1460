#include "monitor/dump_sink.h"

#include <stdio.h>

#include <cstddef>
#include <cstring>

#include "core/safe_text.h"

namespace varnelodium {

void DumpSink::Line(Int16, std::string_view, std::span<const char, kEventLineLength + 1> text) {
#ifdef __GLIBC__
  // Straight into the stream's buffer while it has room, as glibc's own putc_unlocked does; the
  // general path only when the buffer is full (or the stream is not fully buffered).
  if (out_->_IO_write_end - out_->_IO_write_ptr >= static_cast<std::ptrdiff_t>(text.size())) {
    std::memcpy(out_->_IO_write_ptr, text.data(), text.size());
    out_->_IO_write_ptr += text.size();
    return;
  }
#endif
  fwrite_unlocked(text.data(), 1, text.size(), out_);
}

void DumpSink::Flush() {
  std::fflush(out_);
}

bool DumpSink::Broken() const {
  return ferror_unlocked(out_) != 0;
}

void DumpSink::InputNotice(std::string_view text) {
  std::fprintf(stderr, "varnelodium: %s\n", TerminalSafeHere(text).c_str());
}

}  // namespace varnelodium
