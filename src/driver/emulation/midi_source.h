// The MIDI In of the built-in interface emulation: a source of the bytes a MIDI cable would carry.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

#include "core/types.h"
#include "driver/emulation/byte_times.h"
#include "driver/emulation/source_tags.h"
#include "driver/port_backend.h"

namespace varnelodium {

class MidiSource {
 public:
  virtual ~MidiSource() = default;
  // Copies the bytes that have arrived by `now` into `out`, at most out.size() of them, and
  // returns how many. Never blocks.
  virtual std::size_t Read(std::span<std::uint8_t> out, MonoTime now) = 0;
  // What to wait on for the next byte: a descriptor and/or the time it is due.
  virtual WakeHint NextWake(MonoTime now) = 0;
  // True once no byte will ever come again.
  virtual bool Ended() const = 0;
  // A live input (a device, a pipe, the sequencer) delivers bytes whenever they arrive, and the
  // interface drops those that arrive outside UART mode. A replay (a file, the demo) is paced
  // instead and advances only while running, that is while the interface is in UART mode.
  virtual bool Live() const = 0;
  virtual void SetRunning(bool running, MonoTime now) {
    (void)running;
    (void)now;
  }
  // Bytes lost before they reached the interface (a full buffer, a kernel overrun).
  virtual std::uint64_t Lost() const { return 0; }
  // A short text for the user that names the input, e.g. "MIDI file song.mid".
  virtual std::string Describe() const = 0;
  // A change the user should see (unplugged, back again), once; empty when there is none.
  virtual std::string TakeNotice() { return {}; }
  // How the input is named as the source of a message where several are merged, e.g.
  // "seq:20:0 Keystation 49"; empty: the --midi-in value names it.
  virtual std::string SourceTag() const { return {}; }
  // The sequencer address of this program's own port ("128:0") where the input waits for other
  // ports to be connected to it; empty for any other input.
  virtual std::string WaitingPort() const { return {}; }
  // Which input each byte came from, where several are merged; null for a single input.
  virtual const SourceTags* Sources() const { return nullptr; }
  // MIDI thru takes what arrived. Where Read gives bytes that did not arrive (a merge puts
  // bytes of its own in), the source hands each input's bytes as they arrived to `thru` itself
  // and returns true; otherwise it returns false: what Read gives is what arrived.
  virtual bool PassOnArrivals(std::function<void(std::span<const std::uint8_t>)> thru) {
    (void)thru;
    return false;
  }
  // The input's own time of each byte, where it has one and the clock is no guide (a MIDI file
  // read as fast as it can be); null otherwise.
  virtual const ByteTimes* Times() const { return nullptr; }
};

// An input that cannot be opened or read: the message names it and says what went wrong.
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace varnelodium
