#include "monitor/cups_job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/program_end.h"

extern char** environ;

namespace varnelodium {

namespace {

// What lp says when the destination or the scheduler is not there.
constexpr std::array<std::string_view, 5> kUnavailable = {
    "does not exist", "No default destination", "Unable to connect", "connect to server",
    "No such file"};

std::string Shown(const std::string& queue) {
  return queue.empty() ? std::string("lp: (the default destination)") : "lp:" + queue;
}

SinkFailure Failure(std::string_view text, const std::string& queue, std::string_view cause) {
  std::string detail = "printer " + Shown(queue) + ": cannot print: ";
  detail.append(cause);
  detail.append(text == kDeviceUnavailable
                    ? "; check the queue's name with lpstat -p, and that CUPS is running"
                    : "; lpstat -p shows the queue's state");
  return SinkFailure{text, std::move(detail)};
}

struct Pipe {
  int Read = -1;
  int Write = -1;
  ~Pipe() {
    if (Read >= 0) ::close(Read);
    if (Write >= 0) ::close(Write);
  }
};

bool MakePipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  pipe.Read = ends[0];
  pipe.Write = ends[1];
  return true;
}

// Writes all of `data` to lp's input, and reads what it says; SIGPIPE stays blocked meanwhile,
// so that an lp that ends early is a failure, not the end of the program.
std::string Exchange(int input, int output, std::string_view data) {
  std::string said;
  std::array<char, 512> buffer{};
  while (true) {
    std::array<pollfd, 2> ends = {{{data.empty() ? -1 : input, POLLOUT, 0}, {output, POLLIN, 0}}};
    if (::poll(ends.data(), ends.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ends[0].revents != 0) {
      const ssize_t written = ::write(input, data.data(), data.size());
      if (written > 0) {
        data.remove_prefix(static_cast<std::size_t>(written));
      } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
        data = {};
      }
      if (data.empty()) {
        ::close(input);
        input = -1;
      }
    }
    if (ends[1].revents != 0) {
      const ssize_t got = ::read(output, buffer.data(), buffer.size());
      if (got <= 0) break;
      said.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  if (input >= 0) ::close(input);
  return said;
}

}  // namespace

std::optional<std::string> CupsQueueOf(std::string_view path) {
  if (!path.starts_with(kCupsPrefix)) return std::nullopt;
  return std::string(path.substr(kCupsPrefix.size()));
}

SinkFailure SubmitCupsJob(const std::string& queue, std::string_view data) {
  Pipe input;
  Pipe output;
  if (!MakePipe(input) || !MakePipe(output)) {
    return Failure(kDeviceFault, queue, std::strerror(errno));
  }
  std::vector<std::string> words = {"lp", "-s", "-o", "raw", "-t", "Varnelodium"};
  if (!queue.empty()) {
    words.push_back("-d");
    words.push_back(queue);
  }
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.Read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.Write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.Write, STDERR_FILENO);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  // lp gets the signal mask and dispositions of a fresh program.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &previous);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, "lp", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(input.Read);
  input.Read = -1;
  ::close(output.Write);
  output.Write = -1;
  if (spawned != 0) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return Failure(kDeviceUnavailable, queue,
                   std::string("lp cannot be run (the cups-client package has it): ") +
                       std::strerror(spawned));
  }
  const std::string said = Exchange(input.Write, output.Read, data);
  input.Write = -1;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A SIGPIPE that a write to an lp gone early raised is taken before the mask goes back.
  const timespec noWait{0, 0};
  while (sigtimedwait(&pipeOnly, nullptr, &noWait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::string cause = said;
  while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) cause.pop_back();
  if (cause.empty()) cause = "lp failed";
  for (const std::string_view sign : kUnavailable) {
    if (said.find(sign) != std::string::npos) return Failure(kDeviceUnavailable, queue, cause);
  }
  return Failure(kDeviceFault, queue, cause);
}

}  // namespace varnelodium
