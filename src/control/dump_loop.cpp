#include "control/dump_loop.h"

#include <stdio.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "control/event_loop.h"
#include "control/program_state.h"
#include "control/signals.h"
#include "driver/emulation/midi_source.h"
#include "monitor/message_sink.h"

namespace varnelodium {

namespace {

// The most bytes of one batch for the parser: the clock is read once a batch.
constexpr std::size_t kBatchBytes = 4096;

std::chrono::microseconds Since(ProgramState& state, MonoTime opened) {
  return std::chrono::duration_cast<std::chrono::microseconds>(state.Io.Time->Now() - opened);
}

// A batch of an input with times of its own: each run of bytes of one time at that time.
// Returns the time of the last.
std::chrono::microseconds TakeAtOwnTimes(MessageSink& messages, const ByteTimes& times,
                                         std::span<const std::uint8_t> batch, std::uint64_t offset,
                                         std::chrono::microseconds time) {
  for (std::size_t at = 0; at < batch.size();) {
    const std::optional<ByteTimes::Run> run = times.At(offset + at);
    const std::size_t length =
        run ? std::min<std::uint64_t>(run->Count, batch.size() - at) : batch.size() - at;
    if (run) time = std::chrono::round<std::chrono::microseconds>(run->Time);
    messages.Take(batch.subspan(at, length), time, offset + at);
    at += length;
  }
  return time;
}

// The bytes waiting now, at most a batch, to the messages; the first is known to be there. A
// fault of the input met after some of them comes after they are taken. `ownTime`: for an input
// with times of its own, the time of the last byte taken, which the batch's bytes take instead
// of the moment of the read.
void TakeWaiting(ProgramState& state, MessageSink& messages, MonoTime opened,
                 std::chrono::microseconds& ownTime) {
  DriverState& driver = state.Driver;
  std::array<std::uint8_t, kBatchBytes> batch;
  const std::chrono::microseconds time = Since(state, opened);
  const std::uint64_t offset = driver.Input != nullptr ? driver.Input->NextByteOffset() : 0;
  const ByteTimes* times = driver.Input != nullptr ? driver.Input->Times() : nullptr;
  std::size_t count = 0;
  const auto take = [&] {
    const std::span<const std::uint8_t> bytes(batch.data(), count);
    if (times != nullptr) {
      ownTime = TakeAtOwnTimes(messages, *times, bytes, offset, ownTime);
    } else {
      messages.Take(bytes, time, offset);
    }
  };
  try {
    do {
      if (!ReadData(driver, 1, &batch[count], driver.Bounds.MessageByte)) break;
      ++count;
    } while (count < batch.size() && DataWaiting(driver));
  } catch (const SourceError&) {
    take();
    throw;
  }
  take();
}

}  // namespace

void DumpUntilTheInputEnds(ProgramState& state, MessageSink* messages, MonoTime opened) {
  DriverState& driver = state.Driver;
  const bool ownTimes = driver.Input != nullptr && driver.Input->Times() != nullptr;
  std::chrono::microseconds ownTime{0};
  // The time of the end: the input's own where it has one.
  const auto end = [&] { return ownTimes ? ownTime : Since(state, opened); };
  try {
    for (;;) {
      if (DataWaiting(driver)) {
        if (messages == nullptr) {
          DecodeMessage(state.Monitor, driver);
        } else {
          TakeWaiting(state, *messages, opened, ownTime);
        }
        EndIfSignalled();
        if (ferror_unlocked(stdout)) return;
      } else if (InputExhausted(driver)) {
        break;
      } else {
        IdleWait(state, true);
      }
    }
  } catch (const SourceError&) {
    // An input that fails ends as one that ends, with a message cut off there written out;
    // then the fault ends the program.
    if (messages != nullptr) messages->Finish(end());
    throw;
  }
  if (messages != nullptr) messages->Finish(end());
}

}  // namespace varnelodium
