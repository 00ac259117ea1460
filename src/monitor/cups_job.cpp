#include "monitor/cups_job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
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

// The most of a child's words that are kept for its message.
constexpr std::size_t kMostSaid = 4096;

std::string Shown(const std::string& queue) {
  return queue.empty() ? std::string("lp: (the default destination)") : "lp:" + queue;
}

// What a child said, as one clause: its last line, without the name of the program, an "Error -"
// in front or the full stop, so that advice can follow it in the same sentence.
std::string Clause(std::string_view said) {
  while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back())) != 0) {
    said.remove_suffix(1);
  }
  if (const std::size_t line = said.find_last_of('\n'); line != std::string_view::npos) {
    said.remove_prefix(line + 1);
  }
  for (const std::string_view name : {"lp: ", "lpstat: "}) {
    if (said.starts_with(name)) said.remove_prefix(name.size());
  }
  for (const std::string_view error : {"Error - ", "error - "}) {
    if (said.starts_with(error)) said.remove_prefix(error.size());
  }
  while (!said.empty() && (said.back() == '.' || said.back() == ' ')) said.remove_suffix(1);
  std::string clause(said);
  // "The printer ..." reads "the printer ..." inside the sentence; "CUPS ..." stays.
  if (clause.size() > 1 && std::islower(static_cast<unsigned char>(clause[1])) != 0) {
    clause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(clause[0])));
  }
  return clause;
}

SinkFailure Failure(std::string_view text, const std::string& queue, std::string_view cause) {
  std::string detail = "printer " + Shown(queue) + ": cannot print: ";
  detail.append(cause);
  detail.append(text == kDeviceUnavailable
                    ? "; check the queue's name with lpstat -p, and that CUPS is running"
                    : "; lpstat -p shows the queue's state");
  return SinkFailure{text, std::move(detail)};
}

void CloseIfOpen(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

// The program's environment for a child, with its messages in the C locale so that what it says
// can be told apart.
std::vector<char*> ChildEnvironment() {
  static char cLocale[] = "LC_ALL=C";
  std::vector<char*> environment{cLocale};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LC_ALL=", 7) != 0) environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  return environment;
}

// Starts `words` as a child with `input` as its standard input and a memory file for what it
// writes. Returns 0 or the error number.
int Spawn(std::vector<std::string> words, int input, CupsChild& child) {
  child.Said = ::memfd_create("varnelodium-cups", MFD_CLOEXEC);
  if (child.Said < 0) return errno;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child.Said, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child.Said, STDERR_FILENO);
  // The child gets the signal mask and dispositions of a fresh program.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> environment = ChildEnvironment();
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    CloseIfOpen(child.Said);
    return spawned;
  }
  child.Pid = pid;
  child.Started = MonoClock::now();
  child.Ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return 0;
}

// A child's end: its wait status, and what it said.
struct ChildEnd {
  int Status = 0;
  std::string Said;
};

// Collects the child when it has ended; none while it runs.
std::optional<ChildEnd> Reap(CupsChild& child, bool block) {
  ChildEnd end;
  pid_t reaped = -1;
  while ((reaped = ::waitpid(child.Pid, &end.Status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (reaped == 0) return std::nullopt;
  // A child that cannot be waited for any more (ECHILD) has ended all the same.
  if (reaped < 0) end.Status = -1;
  std::array<char, 512> buffer{};
  off_t offset = 0;
  while (end.Said.size() < kMostSaid) {
    const ssize_t got = ::pread(child.Said, buffer.data(), buffer.size(), offset);
    if (got <= 0) break;
    end.Said.append(buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  CloseIfOpen(child.Said);
  CloseIfOpen(child.Ended);
  child.Pid = -1;
  return end;
}

bool Succeeded(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<std::string> CupsQueueOf(std::string_view path) {
  if (!path.starts_with(kCupsPrefix)) return std::nullopt;
  return std::string(path.substr(kCupsPrefix.size()));
}

SinkFailure StartCupsJob(const std::string& queue, std::string_view data, CupsChild& job) {
  // The job waits in a memory file that is lp's standard input: nothing is written to lp while
  // it runs, so lp can never hold the program.
  int input = ::memfd_create("varnelodium-job", MFD_CLOEXEC);
  bool ready = input >= 0;
  for (std::string_view rest = data; ready && !rest.empty();) {
    const ssize_t written = ::write(input, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    ready = written > 0;
    if (ready) rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ready = ready && ::lseek(input, 0, SEEK_SET) == 0;
  if (!ready) {
    const int error = errno;
    CloseIfOpen(input);
    return Failure(kDeviceFault, queue,
                   std::string("the job cannot be kept for lp: ") + std::strerror(error));
  }
  std::vector<std::string> words = {"lp", "-s", "-o", "raw", "-t", "Varnelodium"};
  if (!queue.empty()) {
    words.push_back("-d");
    words.push_back(queue);
  }
  const int error = Spawn(std::move(words), input, job);
  CloseIfOpen(input);
  if (error != 0) {
    return Failure(
        kDeviceUnavailable, queue,
        std::string("lp cannot be run (the cups-client package has it): ") + std::strerror(error));
  }
  return {};
}

std::optional<SinkFailure> CollectCupsJob(const std::string& queue, CupsChild& job) {
  if (!job.Running()) return SinkFailure{};
  const std::optional<ChildEnd> end = Reap(job, false);
  if (!end) return std::nullopt;
  if (end->Status == -1 || Succeeded(end->Status)) return SinkFailure{};
  std::string cause = Clause(end->Said);
  if (cause.empty()) cause = "lp failed";
  for (const std::string_view sign : kUnavailable) {
    if (end->Said.find(sign) != std::string::npos) {
      return Failure(kDeviceUnavailable, queue, cause);
    }
  }
  return Failure(kDeviceFault, queue, cause);
}

void EndCupsChild(CupsChild& child) {
  if (!child.Running()) return;
  ::kill(child.Pid, SIGKILL);
  Reap(child, true);
}

SinkFailure CupsJobTimedOut(const std::string& queue, Duration bound) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(bound).count();
  const std::string within = milliseconds % 1000 == 0
                                 ? std::to_string(milliseconds / 1000) + " seconds"
                                 : std::to_string(milliseconds) + " ms";
  return SinkFailure{kDeviceTimeout,
                     "printer " + Shown(queue) +
                         ": cannot print: CUPS has not taken the job within " + within +
                         "; check that the scheduler is running and answers (lpstat -r)"};
}

CupsCheck CheckCupsQueue(const std::string& queue, Duration bound, int stop) {
  // lpstat -r says whether the scheduler runs; -a NAME fails for a destination that is not there,
  // -d names the default one. An instance (QUEUE/INSTANCE) is one of the queue's.
  const std::string name = queue.substr(0, queue.find('/'));
  std::vector<std::string> words = {"lpstat", "-r"};
  if (name.empty()) {
    words.emplace_back("-d");
  } else {
    words.emplace_back("-a");
    words.push_back(name);
  }
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  CupsChild child;
  const int error = Spawn(std::move(words), nothing, child);
  if (nothing >= 0) ::close(nothing);
  if (error != 0) {
    return {SinkFailure{kDeviceUnavailable,
                        "printer " + Shown(queue) +
                            ": lpstat cannot be run (the cups-client package has it): " +
                            std::strerror(error)},
            false};
  }
  const MonoTime deadline = child.Started + bound;
  for (;;) {
    const MonoTime now = MonoClock::now();
    if (now >= deadline) {
      EndCupsChild(child);
      return {};
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    std::array<pollfd, 2> watched = {{{child.Ended, POLLIN, 0}, {stop, POLLIN, 0}}};
    const int polled = ::poll(watched.data(), stop >= 0 ? 2 : 1,
                              static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (polled < 0 && errno != EINTR) {
      EndCupsChild(child);
      return {};
    }
    if (stop >= 0 && watched[1].revents != 0) {
      EndCupsChild(child);
      return {SinkFailure{}, true};
    }
    if (watched[0].revents != 0) break;
  }
  const std::optional<ChildEnd> end = Reap(child, true);
  const std::string said = end ? end->Said : std::string();
  if (said.find("scheduler is not running") != std::string::npos) {
    return {SinkFailure{kDeviceUnavailable,
                        "printer " + Shown(queue) +
                            ": CUPS is not running; start it, or print to a device or file with "
                            "--printer PATH"},
            false};
  }
  if (name.empty()) {
    if (said.find("system default destination: ") != std::string::npos) return {};
    const std::string cause = said.find("error - ") != std::string::npos
                                  ? Clause(said)
                                  : std::string("CUPS has no default destination");
    return {SinkFailure{kDeviceUnavailable,
                        "printer " + Shown(queue) + ": " + cause +
                            "; name a queue with --printer lp:QUEUE (lpstat -p lists them)"},
            false};
  }
  if (end && Succeeded(end->Status)) return {};
  std::string cause = said.find("Invalid destination") != std::string::npos
                          ? "CUPS has no queue named " + name
                          : Clause(said);
  if (cause.empty()) cause = "lpstat failed";
  return {SinkFailure{kDeviceUnavailable,
                      "printer " + Shown(queue) + ": " + cause + "; lpstat -p lists the queues"},
          false};
}

}  // namespace varnelodium
