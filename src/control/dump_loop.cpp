#include "control/dump_loop.h"

#include <stdio.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "control/event_loop.h"
#include "control/program_state.h"
#include "control/signals.h"
#include "monitor/message_sink.h"

namespace varnelodium {

namespace {

// The most bytes of one batch for the parser: the clock is read once a batch.
constexpr std::size_t kBatchBytes = 4096;

std::chrono::microseconds Since(ProgramState& state, MonoTime opened) {
  return std::chrono::duration_cast<std::chrono::microseconds>(state.Io.Time->Now() - opened);
}

// The bytes waiting now, at most a batch; the first is known to be there.
std::size_t ReadWaiting(DriverState& driver, std::span<std::uint8_t> batch) {
  std::size_t count = 0;
  do {
    if (!ReadData(driver, 1, &batch[count], driver.Bounds.MessageByte)) break;
    ++count;
  } while (count < batch.size() && DataWaiting(driver));
  return count;
}

}  // namespace

void DumpUntilTheInputEnds(ProgramState& state, MessageSink* messages, MonoTime opened) {
  DriverState& driver = state.Driver;
  std::array<std::uint8_t, kBatchBytes> batch{};
  for (;;) {
    if (DataWaiting(driver)) {
      if (messages == nullptr) {
        DecodeMessage(state.Monitor, driver);
      } else {
        const std::chrono::microseconds time = Since(state, opened);
        const std::uint64_t offset = driver.Input != nullptr ? driver.Input->NextByteOffset() : 0;
        messages->Take(std::span(batch.data(), ReadWaiting(driver, batch)), time, offset);
      }
      EndIfSignalled();
      if (ferror_unlocked(stdout)) return;
    } else if (InputExhausted(driver)) {
      break;
    } else {
      IdleWait(state, true);
    }
  }
  if (messages != nullptr) messages->Finish(Since(state, opened));
}

}  // namespace varnelodium
