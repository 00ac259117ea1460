#include "control/dump_loop.h"

#include <stdio.h>

#include <array>
#include <chrono>
#include <cstdint>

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

// The bytes waiting now, at most a batch, to the messages; the first is known to be there. A
// fault of the input met after some of them comes after they are taken.
void TakeWaiting(ProgramState& state, MessageSink& messages, MonoTime opened) {
  DriverState& driver = state.Driver;
  std::array<std::uint8_t, kBatchBytes> batch;
  const std::chrono::microseconds time = Since(state, opened);
  const std::uint64_t offset = driver.Input != nullptr ? driver.Input->NextByteOffset() : 0;
  std::size_t count = 0;
  try {
    do {
      if (!ReadData(driver, 1, &batch[count], driver.Bounds.MessageByte)) break;
      ++count;
    } while (count < batch.size() && DataWaiting(driver));
  } catch (const SourceError&) {
    messages.Take(std::span(batch.data(), count), time, offset);
    throw;
  }
  messages.Take(std::span(batch.data(), count), time, offset);
}

}  // namespace

void DumpUntilTheInputEnds(ProgramState& state, MessageSink* messages, MonoTime opened) {
  DriverState& driver = state.Driver;
  try {
    for (;;) {
      if (DataWaiting(driver)) {
        if (messages == nullptr) {
          DecodeMessage(state.Monitor, driver);
        } else {
          TakeWaiting(state, *messages, opened);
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
    if (messages != nullptr) messages->Finish(Since(state, opened));
    throw;
  }
  if (messages != nullptr) messages->Finish(Since(state, opened));
}

}  // namespace varnelodium
