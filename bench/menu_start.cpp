// The time from starting the program to its main menu standing on the terminal: the program runs
// on a pseudo-terminal of its own (80x25, TERM=xterm-256color) with its MIDI input on a FIFO;
// what it writes is rendered with libvterm until the menu row shows "View". Each run then quits
// with F10. Prints one line:
//   runs N p50_ms A min_ms B max_ms C
//   menu_start PROGRAM FIFO RUNS
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string Row(VTermScreen* screen, int row) {
  std::string text;
  for (int column = 0; column < kColumns; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, column}, &cell);
    const uint32_t c = cell.chars[0];
    text += c == 0 ? ' ' : (c < 128 ? static_cast<char>(c) : '?');
  }
  return text;
}

// Reads what the program wrote within `milliseconds` into the emulator; false at its end.
bool Take(int master, VTerm* vterm, int milliseconds) {
  pollfd entry{master, POLLIN, 0};
  if (::poll(&entry, 1, milliseconds) <= 0) return true;
  char buffer[1 << 16];
  const ssize_t n = ::read(master, buffer, sizeof buffer);
  if (n <= 0) return false;
  vterm_input_write(vterm, buffer, static_cast<std::size_t>(n));
  return true;
}

// One start: seconds to the main menu, or a negative number when it did not show in 10 s.
double OneStart(const char* program, const char* fifo) {
  VTerm* vterm = vterm_new(kRows, kColumns);
  vterm_set_utf8(vterm, 1);
  VTermScreen* screen = vterm_obtain_screen(vterm);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  int master = -1;
  const double start = Now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::fprintf(stderr, "menu_start: forkpty failed\n");
    std::exit(1);
  }
  if (child == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::execl(program, program, "--interface", "emulated", "--midi-in", fifo,
            static_cast<char*>(nullptr));
    _exit(127);
  }
  double seconds = -1;
  while (Now() - start < 10) {
    if (!Take(master, vterm, 5)) break;
    if (Row(screen, 24).find("View") != std::string::npos) {
      seconds = Now() - start;
      break;
    }
  }
  const char f10[] = "\033[21~";
  if (::write(master, f10, sizeof f10 - 1) < 0) ::kill(child, SIGTERM);
  int status = 0;
  const double deadline = Now() + 5;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (Now() > deadline) {
      ::kill(child, SIGTERM);
      ::waitpid(child, &status, 0);
      break;
    }
    Take(master, vterm, 20);
  }
  ::close(master);
  vterm_free(vterm);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: menu_start PROGRAM FIFO RUNS\n");
    return 2;
  }
  const int runs = std::atoi(argv[3]);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double seconds = OneStart(argv[1], argv[2]);
    if (seconds < 0) {
      std::fprintf(stderr, "menu_start: the main menu did not show within 10 s\n");
      return 1;
    }
    times.push_back(seconds * 1000);
  }
  if (times.empty()) return 2;
  std::sort(times.begin(), times.end());
  std::printf("runs %zu p50_ms %.2f min_ms %.2f max_ms %.2f\n", times.size(),
              times[times.size() / 2], times.front(), times.back());
  return 0;
}
