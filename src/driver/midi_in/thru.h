// MIDI thru: every byte that arrives at the input goes on, unchanged and at once, to the ports
// that --thru names, whatever the monitor shows of it: a sequencer port ("seq:20:0", "20:0",
// "seq:NAME"), an ALSA raw MIDI port ("hw:1,0"), or a device node, serial port or FIFO.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/emulation/midi_source.h"
#include "driver/midi_in/thru_output.h"

namespace varnelodium {

// A thru port that is the program's own input: what it passes on would come back without end.
class ThruLoopError : public SourceError {
 public:
  using SourceError::SourceError;
};

// Opens the port that `value` names, or throws SourceError (ThruLoopError for the program's own
// sequencer input): "seq:NAME" or "seq:CLIENT:PORT",
// "hw:CARD,DEVICE[,SUBDEVICE]", a path (a terminal is set to `baud`), or a sequencer port's name
// where no file has it.
std::unique_ptr<ThruOutput> OpenThruOutput(const std::string& value, int baud = 31250);

// Where one of `thru` is the same FIFO or file as one of `inputs` (the --midi-in values, "-" for
// standard input), what would loop, as a message for the user; empty when none does.
std::string ThruThatIsAnInput(const std::vector<std::string>& thru,
                              const std::vector<std::string>& inputs);

// The ports of --thru together: what is sent goes to each.
class ThruPorts {
 public:
  explicit ThruPorts(std::vector<std::unique_ptr<ThruOutput>> outputs)
      : outputs_(std::move(outputs)) {}
  void Send(std::span<const std::uint8_t> bytes) {
    for (const auto& output : outputs_) output->Send(bytes);
  }
  std::string Describe() const;
  void Service(MonoTime now);
  // The earliest time a port wants Service, if any does.
  std::optional<MonoTime> Due() const;
  std::string TakeNotice();
  const std::vector<std::unique_ptr<ThruOutput>>& Outputs() const { return outputs_; }

 private:
  std::vector<std::unique_ptr<ThruOutput>> outputs_;
};

// `input` with every byte read from it sent on to `ports` as it is read.
std::unique_ptr<MidiSource> WithThru(std::unique_ptr<MidiSource> input,
                                     std::shared_ptr<ThruPorts> ports);

}  // namespace varnelodium
