#include "control/signals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "core/program_end.h"

namespace varnelodium {

namespace {

// Written by the signal handler, so plain process-wide values.
volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t ending = 0;
int signalPipe[2] = {-1, -1};
// /dev/null, open while standard output is to be dropped on a signal; else -1.
volatile std::sig_atomic_t outputSink = -1;

void OnSignal(int number) {
  if (pendingSignal == 0) pendingSignal = number;
  // dup2 is async-signal-safe; a write blocked on the old output returns once the handler is
  // done (no SA_RESTART), and its retries go to /dev/null.
  if (outputSink >= 0) ::dup2(outputSink, STDOUT_FILENO);
  if (signalPipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
  }
}

}  // namespace

void InstallSignalHandlers() {
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction before {};
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
  // A reader that went away shows up as EPIPE on the write instead.
  std::signal(SIGPIPE, SIG_IGN);
  // The program's children (lp) are collected by waitpid, whatever it was started with.
  std::signal(SIGCHLD, SIG_DFL);
}

int SignalDescriptor() {
  return ending != 0 ? -1 : signalPipe[0];
}

bool Signalled() {
  return pendingSignal != 0 && ending == 0;
}

void EndIfSignalled() {
  if (pendingSignal == 0 || ending != 0) return;
  ending = 1;
  throw *SignalEnd();
}

std::optional<ProgramEnd> SignalEnd() {
  const int number = pendingSignal;
  if (number == 0) return std::nullopt;
  return ProgramEnd{128 + number, std::string("ended by SIG") + sigabbrev_np(number), {}};
}

void SetEnding() {
  ending = 1;
}

void DropOutputOnSignal() {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0 || S_ISREG(info.st_mode) || outputSink >= 0) return;
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) return;
  outputSink = sink;
  // A signal that came before the sink was ready.
  if (pendingSignal != 0) ::dup2(sink, STDOUT_FILENO);
}

}  // namespace varnelodium
