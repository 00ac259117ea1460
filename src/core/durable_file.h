// Writing a file that the program keeps (monitor.dat, the record of --record): opened without
// following a link that another user planted, each write taking all of its bytes or giving the
// error number, and the end storing the file on the disk before it is closed. The caller names a
// failure by its own table of fixed texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnelodium {

// A step that failed: what the program could not do ("cannot store it on the disk") and the
// error number. No failure while Error is 0.
struct FileFault {
  std::string_view Action;
  int Error = 0;
  explicit operator bool() const { return Error != 0; }
};

// As OpenWithoutForeignLinks with `flags` and O_CREAT, O_CLOEXEC, O_NOCTTY: created with no
// special attributes (0644 as narrowed by the umask), never the program's controlling terminal.
// Returns the descriptor, or -1 with errno set.
int OpenDurableFile(const std::string& path, int flags);

// Writes all of `data`, at `offset` when given, else at the file's position, retrying a short
// write for the rest. Returns 0 or the error number (ENOSPC for a write that takes nothing);
// `written` tells how much was written either way.
int WriteAll(int descriptor, std::span<const std::uint8_t> data,
             std::optional<std::uint64_t> offset, std::size_t& written);
int WriteAll(int descriptor, std::string_view data, std::size_t& written);

// Stores what was written on the disk and closes the file; the descriptor is -1 afterwards
// either way. A device that has nothing to store (/dev/null says EINVAL) is no failure; a failed
// store leaves the file closed as Abandon does.
[[nodiscard]] FileFault StoreAndCloseFile(int& descriptor);
// After a failure: stores what was written as far as the disk still can and closes the file,
// whatever the two report. The descriptor is -1 afterwards; one that is -1 already is left so.
void AbandonFile(int& descriptor);

}  // namespace varnelodium
