// Latency of the monitor on a pseudo-terminal of its own: the program runs on the slave side with
// its MIDI input on a FIFO; a writer thread puts the traffic into the FIFO at a steady rate and
// notes when each byte went in; the main thread reads everything the program writes to the
// terminal, renders it with a terminal emulator (libvterm) and notes when each byte's event line
// first stands on the screen.
//
//   pty_latency PROGRAM FIFO TRAFFIC EXPECTED RATE DIR [THRU]
//
// EXPECTED holds the traffic's event lines as --dump prints them, one per byte (the traffic has
// no Active Sensing, so every byte makes exactly one line). DIR is the program's working
// directory (monitor.dat goes there; File is switched on). Prints one line of figures:
//   lines N seen S p50_ms A p99_ms B max_ms C out_bytes O bytes_per_line L cpu_percent P hwm_kb H
// With THRU (a FIFO) the program passes its input on there (--thru), and the line goes on with
// each byte's time from its write into the input to its arrival there:
//   thru_bytes T thru_p50_us D thru_p99_us E thru_max_us F
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kFirstEventRow = 2;
constexpr int kLastEventRow = 23;
constexpr int kLineLength = 41;
constexpr const char* kF1 = "\033OP";
constexpr const char* kF2 = "\033OQ";
constexpr const char* kF10 = "\033[21~";

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

timespec AtSeconds(double seconds) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
  return t;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "pty_latency: %s\n", what.c_str());
  std::exit(1);
}

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(std::string("cannot read ") + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::string stat = ReadWhole(("/proc/" + std::to_string(pid) + "/stat").c_str());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long HighWaterKb(pid_t pid) {
  std::istringstream status(ReadWhole(("/proc/" + std::to_string(pid) + "/status").c_str()));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The program's terminal: the master side of its pty, rendered by libvterm.
class Screen {
 public:
  explicit Screen(int master) : master_(master) {
    vterm_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vterm_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Takes what the program wrote within `milliseconds`; returns whether anything came.
  bool Take(int milliseconds) {
    pollfd entry{master_, POLLIN, 0};
    if (::poll(&entry, 1, milliseconds) <= 0) return false;
    char buffer[1 << 16];
    bool any = false;
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      received_ += static_cast<std::size_t>(n);
      vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
      any = true;
    }
    return any;
  }

  // Row `row` (from 1), columns `first` to `first + length - 1`, as ASCII.
  std::string Text(int row, int first, int length) const {
    std::string text;
    for (int column = first; column < first + length; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
      const uint32_t c = cell.chars[0];
      text += c == 0 ? ' ' : (c < 128 ? static_cast<char>(c) : '?');
    }
    return text;
  }

  bool WaitFor(const std::function<bool()>& ready, double seconds) {
    const double deadline = Now() + seconds;
    while (!ready()) {
      if (Now() > deadline) return false;
      Take(20);
    }
    return true;
  }

  void Send(const char* keys) {
    if (::write(master_, keys, std::strlen(keys)) < 0) Fail("cannot type into the terminal");
  }

  std::size_t Received() const { return received_; }

 private:
  int master_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::size_t received_ = 0;
};

// The index of the newest event line on the screen, searched from `from` up to `limit`: the
// first index whose line stands on row 23 with the lines before it on the rows above. -1 when
// none matches.
long NewestShown(const Screen& screen, const std::vector<std::string>& lines, long from,
                 long limit) {
  std::vector<std::string> rows;
  for (int row = kFirstEventRow; row <= kLastEventRow; ++row) {
    rows.push_back(screen.Text(row, 2, kLineLength));
  }
  const std::string blank(kLineLength, ' ');
  const int height = kLastEventRow - kFirstEventRow + 1;
  for (long j = std::max(0L, from); j < limit; ++j) {
    if (rows[height - 1] != lines[static_cast<std::size_t>(j)]) continue;
    bool all = true;
    for (int k = 1; k < height && all; ++k) {
      const std::string& want = j - k >= 0 ? lines[static_cast<std::size_t>(j - k)] : blank;
      all = rows[static_cast<std::size_t>(height - 1 - k)] == want;
    }
    if (all) return j;
  }
  return -1;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr, "usage: pty_latency PROGRAM FIFO TRAFFIC EXPECTED RATE DIR [THRU]\n");
    return 2;
  }
  const char* thruFifo = argc == 8 ? argv[7] : nullptr;
  // The thru FIFO is open for reading before the program opens it for writing.
  const int thru = thruFifo != nullptr ? ::open(thruFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (thruFifo != nullptr && thru < 0) Fail("cannot open the thru FIFO");
  const char* program = argv[1];
  const char* fifo = argv[2];
  const std::string traffic = ReadWhole(argv[3]);
  std::vector<std::string> lines;
  {
    std::istringstream expected(ReadWhole(argv[4]));
    for (std::string line; std::getline(expected, line);) lines.push_back(line);
  }
  const double rate = std::strtod(argv[5], nullptr);
  const char* directory = argv[6];
  if (lines.size() != traffic.size()) Fail("the traffic must make exactly one line per byte");

  int master = -1;
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) Fail("forkpty failed");
  if (child == 0) {
    if (::chdir(directory) != 0) _exit(127);
    ::setenv("TERM", "xterm-256color", 1);
    if (thruFifo != nullptr) {
      ::execl(program, program, "--interface", "emulated", "--midi-in", fifo, "--thru", thruFifo,
              static_cast<char*>(nullptr));
    } else {
      ::execl(program, program, "--interface", "emulated", "--midi-in", fifo,
              static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  Screen screen(master);
  const auto menuHas = [&](const char* caption) {
    return screen.Text(24, 1, kColumns).find(caption) != std::string::npos;
  };
  if (!screen.WaitFor([&] { return menuHas("View"); }, 10)) Fail("the main menu did not show");
  screen.Send(kF1);
  if (!screen.WaitFor([&] { return menuHas("File"); }, 5)) Fail("the monitor did not open");
  screen.Send(kF2);
  const std::string log = std::string(directory) + "/monitor.dat";
  if (!screen.WaitFor([&] { return ::access(log.c_str(), F_OK) == 0; }, 5)) {
    Fail("File did not switch on");
  }
  screen.Take(200);

  // The writer: byte i goes into the FIFO when it is due, at start + i / rate.
  std::vector<double> written(traffic.size(), 0);
  std::atomic<long> writtenCount{0};
  const double start = Now();
  const std::size_t receivedAtStart = screen.Received();
  const double cpuAtStart = CpuSeconds(child);
  // The thru FIFO's reader: byte k that comes out is byte k of the traffic.
  std::vector<double> arrived;
  arrived.reserve(traffic.size());
  std::atomic<bool> stopThru{false};
  std::thread thruReader;
  if (thru >= 0) {
    thruReader = std::thread([&] {
      char buffer[4096];
      while (arrived.size() < traffic.size() && !stopThru.load()) {
        pollfd entry{thru, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) continue;
        const ssize_t n = ::read(thru, buffer, sizeof buffer);
        if (n == 0) break;  // the program closed it
        const double now = Now();
        for (ssize_t i = 0; i < n; ++i) arrived.push_back(now);
      }
    });
  }
  std::thread writer([&] {
    const int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open the FIFO");
    std::size_t next = 0;
    while (next < traffic.size()) {
      const timespec due = AtSeconds(start + static_cast<double>(next) / rate);
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
      const double now = Now();
      const auto upTo =
          std::min(traffic.size(), static_cast<std::size_t>((now - start) * rate) + 1);
      for (std::size_t i = next; i < upTo; ++i) written[i] = now;
      writtenCount.store(static_cast<long>(upTo), std::memory_order_release);
      for (std::size_t at = next; at < upTo;) {
        const ssize_t n = ::write(fd, traffic.data() + at, upTo - at);
        if (n <= 0) Fail("cannot write into the FIFO");
        at += static_cast<std::size_t>(n);
      }
      next = upTo;
    }
    ::close(fd);
  });

  std::vector<double> shown(lines.size(), 0);
  long newest = -1;
  double writerEnd = 0;
  const auto total = static_cast<long>(lines.size());
  for (;;) {
    const bool came = screen.Take(10);
    const double now = Now();
    if (came) {
      const long limit = writtenCount.load(std::memory_order_acquire);
      const long found = NewestShown(screen, lines, newest, limit);
      for (long i = newest + 1; i <= found; ++i) shown[static_cast<std::size_t>(i)] = now;
      newest = std::max(newest, found);
    }
    if (writerEnd == 0 && writtenCount.load() == total) writerEnd = now;
    if (newest == total - 1 || (writerEnd > 0 && now - writerEnd > 3)) break;
  }
  const double end = Now();
  const double cpu = CpuSeconds(child) - cpuAtStart;
  const std::size_t output = screen.Received() - receivedAtStart;
  const long highWater = HighWaterKb(child);
  writer.join();
  stopThru.store(true);
  if (thruReader.joinable()) thruReader.join();
  std::string thruFigures;
  if (thru >= 0) {
    std::vector<double> delays;
    for (std::size_t k = 0; k < arrived.size(); ++k) delays.push_back(arrived[k] - written[k]);
    char text[160];
    std::snprintf(text, sizeof text,
                  " thru_bytes %zu thru_p50_us %.0f thru_p99_us %.0f thru_max_us %.0f",
                  arrived.size(), Percentile(delays, 0.5) * 1e6, Percentile(delays, 0.99) * 1e6,
                  Percentile(delays, 1.0) * 1e6);
    thruFigures = text;
  }

  std::vector<double> latencies;
  for (long i = 0; i <= newest; ++i) {
    latencies.push_back(shown[static_cast<std::size_t>(i)] - written[static_cast<std::size_t>(i)]);
  }

  // Monitor Quit, then the main menu's Quit.
  screen.Send(kF10);
  screen.WaitFor([&] { return menuHas("View"); }, 5);
  screen.Send(kF10);
  int status = 0;
  const double deadline = Now() + 5;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (Now() > deadline) {
      ::kill(child, SIGTERM);
      ::waitpid(child, &status, 0);
      break;
    }
    screen.Take(20);
  }

  std::printf(
      "lines %ld seen %ld p50_ms %.2f p99_ms %.2f max_ms %.2f out_bytes %zu bytes_per_line %.1f "
      "cpu_percent %.2f hwm_kb %ld%s\n",
      total, newest + 1, Percentile(latencies, 0.5) * 1000, Percentile(latencies, 0.99) * 1000,
      Percentile(latencies, 1.0) * 1000, output,
      static_cast<double>(output) / static_cast<double>(total), 100 * cpu / (end - start),
      highWater, thruFigures.c_str());
  const bool allThru = thru < 0 || arrived.size() == traffic.size();
  return newest == total - 1 && allThru ? 0 : 1;
}
