#include "control/system_clock.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "control/program_state.h"
#include "control/signals.h"

namespace varnelodium {

MonoTime SystemClock::Now() {
  return MonoClock::now();
}

LocalTime SystemClock::LocalNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  localtime_r(&now.tv_sec, &parts);
  return LocalTime{parts.tm_year + 1900,
                   parts.tm_mon + 1,
                   parts.tm_mday,
                   parts.tm_hour,
                   parts.tm_min,
                   parts.tm_sec,
                   static_cast<int>(now.tv_nsec / 10'000'000)};
}

void BringOutputsUpToDate(ProgramState& state) {
  if (state.Io.Screen != nullptr) {
    state.Io.Screen->Present(state.Console, state.Mouse);
    state.LastPresent = MonoClock::now();
  }
  if (state.Log.Descriptor >= 0) FlushLogFile(state);
}

void SystemClock::WaitForInput(std::span<const int> descriptors, MonoTime deadline) {
  BringOutputsUpToDate(state_);
  EndIfSignalled();
  std::array<pollfd, 8> watched{};
  std::size_t count = 0;
  for (const int descriptor : descriptors) {
    if (descriptor >= 0 && count + 1 < watched.size()) watched[count++] = {descriptor, POLLIN, 0};
  }
  if (SignalDescriptor() >= 0) watched[count++] = {SignalDescriptor(), POLLIN, 0};
  const Duration left = std::max(Duration::zero(), deadline - MonoClock::now());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((left - seconds).count())};
  ::ppoll(watched.data(), count, &timeout, nullptr);
  EndIfSignalled();
}

}  // namespace varnelodium
