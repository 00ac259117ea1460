#include "control/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <string>

#include "control/program_state.h"
#include "control/signals.h"

namespace varnelodium {

namespace {

// While bytes keep coming the program never waits, so the terminal is brought up to date at
// least this often.
constexpr Duration kPresentInterval = std::chrono::milliseconds(16);
// The longest an idle wait blocks when nothing else bounds it.
constexpr Duration kLongestIdle = std::chrono::milliseconds(500);

}  // namespace

void BringOutputsUpToDate(ProgramState& state) {
  if (state.Io.Screen != nullptr) {
    state.Io.Screen->Present(state.Screen.Console, state.Screen.Mouse);
    state.LastPresent = state.Io.Time->Now();
  }
  if (state.Monitor.Log.Descriptor >= 0) FlushLogFile(state.Monitor.Log);
  if (state.Monitor.Out != nullptr) state.Monitor.Out->Flush();
}

void KeepOutputsCurrent(ProgramState& state) {
  if (state.Io.Screen == nullptr) return;
  if (state.Io.Time->Now() - state.LastPresent >= kPresentInterval) BringOutputsUpToDate(state);
}

void EventLoop::WaitForInput(std::span<const int> descriptors, MonoTime deadline) {
  BringOutputsUpToDate(state_);
  EndIfSignalled();
  std::array<pollfd, 8> watched{};
  std::size_t count = 0;
  for (const int descriptor : descriptors) {
    if (descriptor >= 0 && count + 1 < watched.size()) watched[count++] = {descriptor, POLLIN, 0};
  }
  if (SignalDescriptor() >= 0) watched[count++] = {SignalDescriptor(), POLLIN, 0};
  const Duration left = std::max(Duration::zero(), deadline - state_.Io.Time->Now());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((left - seconds).count())};
  ::ppoll(watched.data(), count, &timeout, nullptr);
  EndIfSignalled();
}

void IdleWait(ProgramState& state, bool watchInterface) {
  const MonoTime now = state.Io.Time->Now();
  MonoTime deadline = now + kLongestIdle;
  std::array<int, 3> descriptors = {-1, -1, -1};
  if (state.Io.Input != nullptr) descriptors[0] = state.Io.Input->Descriptor();
  if (state.Io.Screen != nullptr) descriptors[1] = state.Io.Screen->Descriptor();
  const WakeHint hint = state.Driver.Backend->NextWake(now);
  descriptors[2] = hint.Descriptor;
  if (watchInterface && hint.Due && *hint.Due < deadline) deadline = *hint.Due;
  state.Io.Wait->WaitForInput(descriptors, deadline);
  // Where nothing reads the interface (the main menu), an emulated one still takes in what its
  // MIDI input sends, as the real one does, so that a live input neither overruns nor wakes this
  // wait again at once.
  if (!watchInterface && state.Driver.Input != nullptr) state.Driver.Input->Service();
  ShowInputNotice(state);
}

void ShowInputNotice(ProgramState& state) {
  if (state.Driver.Input == nullptr || state.Monitor.Out == nullptr) return;
  const std::string notice = state.Driver.Input->TakeNotice();
  if (!notice.empty()) state.Monitor.Out->InputNotice(notice);
}

}  // namespace varnelodium
