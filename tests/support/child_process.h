// A program under test as a child process: its standard descriptors chosen by the test (a pipe,
// a file, closed), the signals it starts with ignored (all others at their defaults), and its end
// waited for with a bound through a pidfd, so that no test sleeps.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varnelodium::testing {

class ChildProcess {
 public:
  struct Options {
    // What the child's descriptors 0, 1 and 2 are: a descriptor of the test's, kKeep for the
    // test's own, kClosed for none.
    int Stdin = kKeep;
    int Stdout = kKeep;
    int Stderr = kKeep;
    std::vector<int> IgnoredSignals =
        {};  // set to SIG_IGN before the program starts, as nohup does
  };
  static constexpr int kKeep = -1;
  static constexpr int kClosed = -2;

  ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int wanted[3] = {options.Stdin, options.Stdout, options.Stderr};
      // Moved out of the way first, so that one dup2 cannot close another's source.
      int moved[3] = {-1, -1, -1};
      for (int i = 0; i < 3; ++i) {
        if (wanted[i] >= 0) moved[i] = ::fcntl(wanted[i], F_DUPFD_CLOEXEC, 10);
      }
      for (int i = 0; i < 3; ++i) {
        if (wanted[i] == kClosed) ::close(i);
        if (moved[i] >= 0) ::dup2(moved[i], i);
      }
      // Every signal at its default but the ones the test ignores, whatever the test was started
      // with (a background job of a shell ignores SIGINT and SIGQUIT).
      for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP) ::signal(number, SIG_DFL);
      }
      for (const int number : options.IgnoredSignals) ::signal(number, SIG_IGN);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(args[0], args.data());
      std::_Exit(127);
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~ChildProcess() {
    if (!status_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int ignored = 0;
      ::waitpid(pid_, &ignored, 0);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Pid() const { return pid_; }
  bool Signal(int number) const { return ::kill(pid_, number) == 0; }

  // The exit status, or 256 + the signal that killed it (told apart from an exit with 128 + the
  // signal after a clean end); nothing when the child is still running after `bound`.
  std::optional<int> WaitForExit(std::chrono::milliseconds bound) {
    if (status_) return status_;
    pollfd ended{pidfd_, POLLIN, 0};
    if (::poll(&ended, 1, static_cast<int>(bound.count())) <= 0) return std::nullopt;
    int raw = 0;
    if (::wait4(pid_, &raw, 0, &usage_) != pid_) return std::nullopt;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 256 + WTERMSIG(raw);
    return status_;
  }

  // The most memory the child had resident at once, in KiB, once WaitForExit has seen it end.
  long PeakResidentKb() const { return usage_.ru_maxrss; }

  // Waits until the child has ended, within `bound`, and leaves it unreaped: what /proc tells of
  // it (its status, its counts) stays there until WaitForExit.
  bool WaitForEnd(std::chrono::milliseconds bound) const {
    if (status_) return true;
    pollfd ended{pidfd_, POLLIN, 0};
    return ::poll(&ended, 1, static_cast<int>(bound.count())) > 0;
  }

  // Where descriptor `fd` of the child points ("/dev/null", "pipe:[...]"), or empty.
  std::string Descriptor(int fd) const {
    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
  }
  // The value of a field of /proc/PID/status ("CapEff", "State"), or empty.
  std::string Status(const std::string& field) const;

  // Polls `ready` until it holds or `bound` passes (or the child has ended).
  bool WaitUntil(const std::function<bool()>& ready,
                 std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (ready()) return true;
      if (std::chrono::steady_clock::now() >= deadline || Ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  bool Ended() const {
    pollfd ended{pidfd_, POLLIN, 0};
    return ::poll(&ended, 1, 0) > 0;
  }

  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
  rusage usage_{};
};

inline std::string ChildProcess::Status(const std::string& field) const {
  const std::string path = "/proc/" + std::to_string(pid_) + "/status";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return {};
  std::string value;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const std::string text = line;
    if (text.starts_with(field + ":")) {
      value = text.substr(field.size() + 1);
      while (!value.empty() && (value.front() == '\t' || value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
      break;
    }
  }
  std::fclose(file);
  return value;
}

}  // namespace varnelodium::testing
