// A MIDI input held in memory: bytes given up front or added later with the time they arrive.
// Used by tests of everything that sits behind the interface, and handy wherever a fixed byte
// stream has to reach the built-in interface emulation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/emulation/midi_source.h"

namespace varnelodium {

struct MemorySourceOptions {
  // Ended() becomes true once every byte has been read; otherwise the input stays open.
  bool EndWhenDrained = true;
  // A live input delivers whenever it is read; a replay only while it is running.
  bool Live = false;
};

class MemorySource : public MidiSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes = {}, MemorySourceOptions options = {});

  // Adds bytes that arrive at `at` (no earlier than the bytes added before them).
  void Add(std::span<const std::uint8_t> bytes, MonoTime at);

  std::size_t Read(std::span<std::uint8_t> out, MonoTime now) override;
  WakeHint NextWake(MonoTime now) override;
  bool Ended() const override;
  bool Live() const override { return options_.Live; }
  void SetRunning(bool running, MonoTime now) override;
  std::string Describe() const override;

  // What the tests look at.
  bool Running() const { return running_; }
  int RunningChanges() const { return running_changes_; }
  std::size_t Remaining() const { return bytes_.size() - next_; }
  int Reads() const { return reads_; }

 private:
  // Bytes before `End` arrive at `At`.
  struct Arrival {
    std::size_t End;
    MonoTime At;
  };
  std::size_t ArrivedBy(MonoTime now) const;

  MemorySourceOptions options_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Arrival> arrivals_;
  std::size_t next_ = 0;
  bool running_ = false;
  int running_changes_ = 0;
  int reads_ = 0;
};

}  // namespace varnelodium
