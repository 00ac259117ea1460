// Writes a file into a FIFO at a steady byte rate, as a MIDI cable (or many) would deliver it:
//   paced_writer RATE FILE FIFO
// Every millisecond it writes the bytes that are due by then. At the end it prints one line:
// "bytes N seconds S rate R late_ms L", where L is the furthest it fell behind its schedule
// (the reader did not take the bytes fast enough and the FIFO was full).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

double Seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

timespec Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

timespec Add(timespec t, long nanoseconds) {
  t.tv_nsec += nanoseconds;
  while (t.tv_nsec >= 1'000'000'000) {
    t.tv_nsec -= 1'000'000'000;
    ++t.tv_sec;
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: paced_writer RATE FILE FIFO\n");
    return 2;
  }
  const double rate = std::strtod(argv[1], nullptr);
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad() || rate <= 0) {
    std::fprintf(stderr, "paced_writer: cannot read %s, or no rate\n", argv[2]);
    return 1;
  }
  const int fd = ::open(argv[3], O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "paced_writer: %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  const timespec start = Now();
  timespec tick = start;
  std::size_t written = 0;
  double late = 0;
  while (written < bytes.size()) {
    tick = Add(tick, 1'000'000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
    const double elapsed = Seconds(Now()) - Seconds(start);
    const auto due = std::min(bytes.size(), static_cast<std::size_t>(elapsed * rate));
    // How far behind: the time at which the oldest unwritten byte was due.
    if (due > written) late = std::max(late, elapsed - static_cast<double>(written) / rate);
    while (written < due) {
      const ssize_t n = ::write(fd, bytes.data() + written, due - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::fprintf(stderr, "paced_writer: write: %s\n", std::strerror(errno));
        return 1;
      }
      written += static_cast<std::size_t>(n);
    }
  }
  const double seconds = Seconds(Now()) - Seconds(start);
  ::close(fd);
  std::printf("bytes %zu seconds %.3f rate %.1f late_ms %.1f\n", written, seconds,
              static_cast<double>(written) / seconds, std::max(0.0, late * 1000.0 - 1.0));
  return 0;
}
