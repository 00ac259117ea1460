#include "control/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

#include "control/program_state.h"
#include "control/signals.h"
#include "core/program_end.h"

namespace varnelodium {

namespace {

// While the program is busy, how many messages pass between two looks at the clock.
constexpr std::uint32_t kMessagesPerLook = 32;
// The longest an idle wait blocks when nothing else bounds it.
constexpr Duration kLongestIdle = std::chrono::seconds(1);
// Between bytes that come without a pause the clock and the output are looked at this often: a
// few microseconds apart at the fastest input, far more often than a frame.
constexpr unsigned kBytesPerLook = 64;

// While the program is busy, log lines queued are written out at most this often; before the
// program goes idle, at once.
constexpr Duration kLogInterval = std::chrono::milliseconds(100);

bool ScreenBehind(ProgramState& state) {
  return state.Io.Screen != nullptr &&
         state.Io.Screen->Behind(state.Screen.Console, state.Screen.Mouse);
}

bool LogWaiting(const ProgramState& state) {
  return state.Monitor.Log.Descriptor >= 0 && !state.Monitor.Log.Pending.empty();
}

// A frame when one is due and the screen is behind; the log's queue when it is time, or when
// the program is about to go idle, and then --dump's standard output too; what the record holds
// once its second is up.
void MakeDueOutputs(ProgramState& state, MonoTime now, bool goingIdle) {
  if (now - state.LastPresent >= kFrameInterval && ScreenBehind(state)) {
    state.Io.Screen->Present(state.Screen.Console, state.Screen.Mouse);
    state.LastPresent = now;
  }
  if (LogWaiting(state) && (goingIdle || now - state.LastLogWrite >= kLogInterval)) {
    FlushLogFile(state.Monitor.Log);
    state.LastLogWrite = now;
  }
  if (goingIdle && state.Monitor.Out != nullptr) state.Monitor.Out->Flush();
  if (state.Monitor.Record.IsOpen()) state.Monitor.Record.WriteOutIfDue(now);
}

// Adds a descriptor to the set, once.
void Watch(std::array<pollfd, 8>& watched, std::size_t& count, int descriptor) {
  if (descriptor < 0 || count + 1 >= watched.size()) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (watched[i].fd == descriptor) return;
  }
  watched[count++] = {descriptor, POLLIN, 0};
}

}  // namespace

void BringOutputsUpToDate(ProgramState& state) {
  if (state.Io.Screen != nullptr)
    state.Io.Screen->Present(state.Screen.Console, state.Screen.Mouse);
  if (state.Monitor.Log.Descriptor >= 0) FlushLogFile(state.Monitor.Log);
  if (state.Monitor.Out != nullptr) state.Monitor.Out->Flush();
  if (state.Monitor.Record.IsOpen()) state.Monitor.Record.WriteOutIfDue(state.Io.Time->Now());
}

// Only while the program has not waited for a frame's time: after a wait, what was taken in is
// decoded first and the wait that follows makes the frame with all of it.
void KeepOutputsCurrent(ProgramState& state) {
  if (state.Io.Screen == nullptr) return;
  // The clock is read once every few messages, not for each: a frame's time holds thousands.
  if (++state.BusyMessages % kMessagesPerLook != 0) return;
  const MonoTime now = state.Io.Time->Now();
  if (now - state.LastWake < kFrameInterval) return;
  MakeDueOutputs(state, now, false);
}

// For one frame's time after a frame the MIDI input is left alone: what arrives meanwhile waits
// in the input's buffers and is taken at frame pace, however fast it comes. Keys, a resize and
// signals wake the wait at once all the same. Where the input is taken as it arrives, a frame
// that waits is still made on time.
WaitPlan PlanWait(const WaitSituation& situation) {
  const MonoTime nextFrame = situation.LastPresent + kFrameInterval;
  const bool frameDue = situation.Screen && situation.Now < nextFrame;
  if (frameDue && !situation.InputAtOnce) return WaitPlan{false, nextFrame};
  if (frameDue && situation.ScreenBehind) {
    return WaitPlan{true, std::min(situation.Deadline, nextFrame)};
  }
  return WaitPlan{true, situation.Deadline};
}

// A frame is made when one is due and something waits to be shown.
void EventLoop::WaitForInput(std::span<const int> descriptors, MonoTime deadline) {
  EndIfSignalled();
  const MonoTime now = state_.Io.Time->Now();
  MakeDueOutputs(state_, now, false);
  WaitSituation situation{now, state_.LastPresent, deadline};
  situation.Screen = state_.Io.Screen != nullptr;
  situation.InputAtOnce = state_.Monitor.Record.IsOpen() || state_.PassesThru;
  WaitPlan plan = PlanWait(situation);
  if (plan.WatchInput) {
    MakeDueOutputs(state_, now, true);
    situation.ScreenBehind = ScreenBehind(state_);
    plan = PlanWait(situation);
  }
  std::array<pollfd, 8> watched{};
  std::size_t count = 0;
  const int keyboard = state_.Io.Input != nullptr ? state_.Io.Input->Descriptor() : -1;
  if (plan.WatchInput) {
    for (const int descriptor : descriptors) Watch(watched, count, descriptor);
  } else {
    Watch(watched, count, keyboard);
    Watch(watched, count, state_.Io.Screen->Descriptor());
  }
  deadline = plan.Until;
  Watch(watched, count, SignalDescriptor());
  // The end of an lp that has a job, and when it has held the job too long.
  Printer& printer = state_.Monitor.Print;
  Watch(watched, count, PrinterDescriptor(printer));
  if (const std::optional<MonoTime> due = PrinterDue(printer)) {
    deadline = std::min(deadline, now + (*due - MonoClock::now()));
  }
  // What the record holds back is written out within a second, however long the wait.
  if (const std::optional<MonoTime> due = state_.Monitor.Record.NextWriteOut()) {
    deadline = std::min(deadline, *due);
  }
  const Duration left = std::max(Duration::zero(), deadline - now);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((left - seconds).count())};
  if (::ppoll(watched.data(), count, &timeout, nullptr) > 0 && keyboard >= 0) {
    for (std::size_t i = 0; i < count; ++i) {
      if (watched[i].fd == keyboard && watched[i].revents != 0) state_.Io.Input->NoteWaiting();
    }
  }
  state_.LastWake = state_.Io.Time->Now();
  EndIfSignalled();
  ServicePrinter(printer, state_.Monitor.Log);
  // A terminal that went away without a SIGHUP reaching the program (the signal ignored, the
  // terminal's other side closed) is readable for ever and reads as its end: the run ends as a
  // SIGHUP ends it, instead of waking at once again and again.
  for (std::size_t i = 0; i < count; ++i) {
    if (watched[i].fd == keyboard && (watched[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      SetEnding();
      throw ProgramEnd{128 + SIGHUP, "ended: the terminal went away", {}};
    }
  }
}

void EventLoop::BetweenBytes() {
  EndIfSignalled();
  if (++bytes_ % kBytesPerLook != 0) return;
  KeepOutputsCurrent(state_);
  // Ends the run as the end of the input does; the run's end reports the output's failure.
  if (state_.Monitor.Out != nullptr && state_.Monitor.Out->Broken()) throw ProgramEnd{0, {}, {}};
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
