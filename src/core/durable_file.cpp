#include "core/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_open.h"

namespace varnelodium {

int OpenDurableFile(const std::string& path, int flags) {
  return OpenWithoutForeignLinks(path, flags | O_CREAT | O_CLOEXEC | O_NOCTTY);
}

int WriteAll(int descriptor, std::span<const std::uint8_t> data,
             std::optional<std::uint64_t> offset, std::size_t& written) {
  written = 0;
  while (written < data.size()) {
    const ssize_t n = offset ? ::pwrite(descriptor, data.data() + written, data.size() - written,
                                        static_cast<off_t>(*offset + written))
                             : ::write(descriptor, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing of a non-empty buffer: the disk takes no more.
    if (n == 0) return ENOSPC;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

int WriteAll(int descriptor, std::string_view data, std::size_t& written) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()),
                                            data.size());
  return WriteAll(descriptor, bytes, std::nullopt, written);
}

FileFault StoreAndCloseFile(int& descriptor) {
  if (::fsync(descriptor) != 0) {
    const int error = errno;
    // A character device such as /dev/null has nothing to store and says so with EINVAL.
    struct stat info {};
    const bool special = ::fstat(descriptor, &info) == 0 && !S_ISREG(info.st_mode);
    if (!(special && (error == EINVAL || error == EROFS))) {
      AbandonFile(descriptor);
      return {"cannot store it on the disk", error};
    }
  }
  // The descriptor is released whatever close reports; EINTR leaves nothing to retry on Linux.
  const int closed = ::close(descriptor);
  const int error = errno;
  descriptor = -1;
  if (closed != 0 && error != EINTR) return {"cannot close it", error};
  return {};
}

void AbandonFile(int& descriptor) {
  if (descriptor >= 0) {
    ::fsync(descriptor);
    ::close(descriptor);
  }
  descriptor = -1;
}

}  // namespace varnelodium
