// The floor of --dump: the same event lines of a MIDI byte stream, one per line on standard
// output, from a table-driven decoder (floor_lines.h), large reads and large writes.
//   floor_dump FILE
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "floor_lines.h"

namespace {

bool WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(1, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_dump FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "floor_dump: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  constexpr std::size_t kRead = 1 << 16;
  constexpr std::size_t kLineRoom = floor_lines::kLine + 1;
  static floor_lines::Decoder decoder;
  std::vector<unsigned char> in(kRead);
  // Room for every line that a read can make, so that the decoder never checks.
  std::vector<char> out(kRead * kLineRoom);
  for (;;) {
    const ssize_t n = ::read(fd, in.data(), in.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "floor_dump: %s: %s\n", argv[1], std::strerror(errno));
      return 1;
    }
    if (n == 0) break;
    char* end = out.data();
    for (ssize_t i = 0; i < n; ++i) end = decoder.Byte(in[static_cast<std::size_t>(i)], end, "\n");
    if (!WriteAll(out.data(), static_cast<std::size_t>(end - out.data()))) {
      std::fprintf(stderr, "floor_dump: standard output: %s\n", std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
