#include "support/tmux_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace varnelodium::testing {

std::string RunCommand(const std::string& command, int* status) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run: " + command);
  std::string output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int result = ::pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

std::string Join(const std::vector<std::string>& rows) {
  std::string text = "\n";
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

namespace {
std::atomic<int> sessionCounter{0};
}

TmuxSession::TmuxSession(const std::string& command, const Options& options) {
  socket_ =
      "varnelodium-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessionCounter++);
  directory_ = options.WorkingDirectory;
  if (directory_.empty()) {
    std::string pattern = "/tmp/varnelodium-pane-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    ownDirectory_ = true;
  }
  int status = 0;
  // The pane's shell outlives a Ctrl-C meant for the program whichever shell tmux starts (dash
  // ends on it, bash does not): a caught signal is the default again in the program. In the
  // sanitizer build the program unwinds its allocations slowly, so that LeakSanitizer can tell
  // what the libraries it loads (libgpm through ncurses) leave behind from what it leaks itself.
  Tmux("-f /dev/null new-session -d -s S -x " + std::to_string(options.Width) + " -y " +
           std::to_string(options.Height) + " -c " + ShellQuote(directory_) + " " +
           ShellQuote("trap : INT; cd " + ShellQuote(directory_) + " && env TERM=" + options.Term +
                      " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0\" " +
                      command + "; echo \"[exit $?]\"; exec sleep 600"),
       &status);
  if (status != 0) throw std::runtime_error("tmux did not start: " + command);
}

TmuxSession::~TmuxSession() {
  try {
    Tmux("kill-server");
    if (ownDirectory_) RunCommand("rm -rf " + ShellQuote(directory_));
  } catch (...) {
    // Out of memory while cleaning up: the server and the directory are left behind.
  }
}

std::string TmuxSession::Tmux(const std::string& arguments, int* status) {
  return RunCommand("tmux -L " + socket_ + " " + arguments + " 2>/dev/null", status);
}

void TmuxSession::SendKeys(const std::string& keys) {
  Tmux("send-keys -t S " + keys);
}

void TmuxSession::SendBytes(const std::string& bytes) {
  std::string hex;
  char digits[4];
  for (const unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x ", c);
    hex += digits;
  }
  Tmux("send-keys -t S -H " + hex);
}

void TmuxSession::Resize(int width, int height) {
  Tmux("resize-window -t S -x " + std::to_string(width) + " -y " + std::to_string(height));
}

std::vector<std::string> TmuxSession::Screen() {
  std::istringstream text(Tmux("capture-pane -p -t S"));
  std::vector<std::string> rows;
  for (std::string row; std::getline(text, row);) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  rows.resize(static_cast<std::size_t>(height_));
  return rows;
}

std::string TmuxSession::RowWithColours(int row) {
  const std::string r = std::to_string(row - 1);
  std::string line = Tmux("capture-pane -p -e -N -t S -S " + r + " -E " + r);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string TmuxSession::PaneFormat(const std::string& format) {
  std::string value = Tmux("display-message -p -t S " + ShellQuote(format));
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

bool TmuxSession::WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& ready,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready(Screen())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitForScreen(
      [&](const std::vector<std::string>& rows) {
        for (const std::string& row : rows) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) {
  std::optional<int> status;
  WaitForScreen(
      [&](const std::vector<std::string>& rows) {
        for (const std::string& row : rows) {
          if (const auto at = row.find("[exit "); at != std::string::npos) {
            status = std::atoi(row.c_str() + at + 6);
            return true;
          }
        }
        return false;
      },
      timeout);
  return status;
}

int TmuxSession::ProgramPid() {
  // The pane runs a shell that waits for the program: the program is its only child.
  const std::string pid = RunCommand("pgrep -P " + PaneFormat("#{pane_pid}") + " | head -n 1");
  return std::atoi(pid.c_str());
}

}  // namespace varnelodium::testing
