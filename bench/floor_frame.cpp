// The floor of the monitor's paced rows: the least a program can do for the same screen and log.
// It wakes every 18 ms, reads what the FIFO holds, makes the event lines (floor_lines.h), queues
// them for the log, and brings the terminal up to date: the event region (rows 2 to 23, the line
// from column 2) scrolled by the terminal for the lines that came, then only the cells that still
// differ, all in one write. The log (the monitor's header, lines ending in CR LF) is written out
// in pieces of 64 KB, and whatever waits once the input brings nothing. Ends on SIGTERM, SIGINT or
// SIGHUP, giving the terminal back.
//   floor_frame FIFO LOG     (on an xterm-like terminal of at least 80x25)
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "floor_lines.h"

namespace {

constexpr int kTop = 2;  // the event region's rows, from 1
constexpr int kBottom = 23;
constexpr int kRegion = kBottom - kTop + 1;
constexpr int kColumn = 2;  // the line's first column, from 1
constexpr long kFrameNs = 18'000'000;
constexpr std::size_t kLogLine = floor_lines::kLine + 2;
constexpr std::size_t kLogChunk = 1 << 16;

volatile sig_atomic_t stop = 0;
void OnSignal(int) {
  stop = 1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes out the queued lines and empties the queue; false (and the failure said) when it fails.
bool WriteLog(int fd, const char* data, std::size_t& queued, const char* path) {
  if (!WriteAll(fd, data, queued)) {
    std::fprintf(stderr, "floor_frame: %s: %s\n", path, std::strerror(errno));
    return false;
  }
  queued = 0;
  return true;
}

void MoveTo(std::string& out, int row, int column) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "\033[%d;%dH", row, column);
  out.append(text, static_cast<std::size_t>(n));
}

std::string Header() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::snprintf(text, sizeof text, " \r\n%02d-%02d-%04d    %02d:%02d:%02d\r\n", local.tm_mon + 1,
                local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(text) + std::string(22, '-') + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor_frame FIFO LOG\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    std::fprintf(stderr, "floor_frame: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const int log_fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string header = Header();
  if (log_fd < 0 || !WriteAll(log_fd, header.data(), header.size())) {
    std::fprintf(stderr, "floor_frame: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);

  // The alternate screen, no cursor, the region's margins; a title and a menu row that stay.
  std::string frame = "\033[?1049h\033[?25l\033[2J\033[1;1H\033[7m";
  frame += std::string(" Floor of the monitor") + std::string(59, ' ') + "\033[m";
  MoveTo(frame, 24, 1);
  frame += "\033[7m" + std::string(80, ' ') + "\033[m";
  frame += "\033[" + std::to_string(kTop) + ";" + std::to_string(kBottom) + "r";
  WriteAll(1, frame.data(), frame.size());

  static floor_lines::Decoder decoder;
  static char shown[kRegion][floor_lines::kLine];   // what the terminal shows
  static char wanted[kRegion][floor_lines::kLine];  // the newest lines, oldest on top
  std::memset(shown, ' ', sizeof shown);
  std::memset(wanted, ' ', sizeof wanted);
  std::vector<unsigned char> bytes(1 << 16);
  // The lines not yet written to the log: room for 64 KB and all that one read can make.
  std::vector<char> log(kLogChunk + bytes.size() * kLogLine);
  std::size_t queued = 0;
  timespec tick{};
  clock_gettime(CLOCK_MONOTONIC, &tick);
  while (stop == 0) {
    tick.tv_nsec += kFrameNs;
    if (tick.tv_nsec >= 1'000'000'000) {
      tick.tv_nsec -= 1'000'000'000;
      ++tick.tv_sec;
    }
    if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr) == EINTR) continue;
    // One read takes what a wake-up brings; a read that fills the buffer is followed by another.
    // The log is queued and written out when 64 KB are waiting, or when a wake-up brings
    // nothing, so that an input that stops has its lines stored within a frame.
    long added = 0;
    ssize_t n = 0;
    do {
      n = ::read(in, bytes.data(), bytes.size());
      if (n <= 0) break;
      char* const begin = log.data() + queued;
      char* end = begin;
      for (ssize_t i = 0; i < n; ++i) {
        end = decoder.Byte(bytes[static_cast<std::size_t>(i)], end, "\r\n");
      }
      queued = static_cast<std::size_t>(end - log.data());
      // The newest lines go to the bottom of the region.
      const long count = static_cast<long>((end - begin) / static_cast<long>(kLogLine));
      const long keep = count < kRegion ? count : kRegion;
      std::memmove(wanted, wanted[keep],
                   sizeof wanted[0] * static_cast<std::size_t>(kRegion - keep));
      for (long i = 0; i < keep; ++i) {
        std::memcpy(wanted[kRegion - keep + i], end - (keep - i) * static_cast<long>(kLogLine),
                    floor_lines::kLine);
      }
      added += count;
      if (queued >= kLogChunk && !WriteLog(log_fd, log.data(), queued, argv[2])) return 1;
    } while (n == static_cast<ssize_t>(bytes.size()));
    if (added == 0 && queued > 0 && !WriteLog(log_fd, log.data(), queued, argv[2])) return 1;
    if (added == 0) continue;
    frame.clear();
    if (added < kRegion) {
      // The terminal scrolls the region; what it shows moves up with it.
      MoveTo(frame, kBottom, 1);
      frame.append(static_cast<std::size_t>(added), '\n');
      std::memmove(shown, shown[added],
                   sizeof shown[0] * static_cast<std::size_t>(kRegion - added));
      std::memset(shown[kRegion - added], ' ', sizeof shown[0] * static_cast<std::size_t>(added));
    }
    for (int row = 0; row < kRegion; ++row) {
      int first = 0;
      while (first < floor_lines::kLine && shown[row][first] == wanted[row][first]) ++first;
      if (first == floor_lines::kLine) continue;
      int last = floor_lines::kLine - 1;
      while (shown[row][last] == wanted[row][last]) --last;
      MoveTo(frame, kTop + row, kColumn + first);
      frame.append(wanted[row] + first, static_cast<std::size_t>(last - first + 1));
      std::memcpy(shown[row] + first, wanted[row] + first,
                  static_cast<std::size_t>(last - first + 1));
    }
    WriteAll(1, frame.data(), frame.size());
  }
  if (queued > 0 && !WriteLog(log_fd, log.data(), queued, argv[2])) return 1;
  const char restore[] = "\033[r\033[?25h\033[?1049l";
  WriteAll(1, restore, sizeof restore - 1);
  return 0;
}
