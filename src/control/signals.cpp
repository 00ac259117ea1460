#include "control/signals.h"

#include <fcntl.h>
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

void OnSignal(int number) {
  if (pendingSignal == 0) pendingSignal = number;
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
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  // A reader that went away shows up as EPIPE on the write instead.
  std::signal(SIGPIPE, SIG_IGN);
}

int SignalDescriptor() {
  return ending != 0 ? -1 : signalPipe[0];
}

void EndIfSignalled() {
  if (pendingSignal == 0 || ending != 0) return;
  const int number = pendingSignal;
  ending = 1;
  throw ProgramEnd{128 + number, std::string("ended by SIG") + sigabbrev_np(number), {}};
}

void SetEnding() {
  ending = 1;
}

}  // namespace varnelodium
