// Opening the MIDI input that --midi-in names.
#pragma once

#include <memory>
#include <string>

#include "driver/emulation/midi_source.h"

namespace varnelodium {

struct SourceOptions {
  std::string Input;  // a path, "hw:C,D[,S]", "-", "demo", "seq", "seq:CLIENT:PORT" or "seq:NAME"
  double Speed = 0;   // pacing factor for replays; 0 = the default (1, or unpaced in --dump)
  bool Dump = false;  // --dump: no screen, replays read as fast as they can be unless Speed
  int Baud = 31250;   // serial MIDI ports
  // Whether the run reads each message's time (--format messages or json, --record): a replay
  // read as fast as it can be then gives its own, which costs a little on the way.
  bool Times = true;
};

// Whether `path` is the terminal the screen runs on: standard input when it is a terminal, the
// device of standard input, output or error, or /dev/tty (the process's own terminal).
bool IsTheScreensTerminal(const std::string& path);

// Pacing factor of replays after the defaults: 0 means as fast as it can be.
double EffectiveSpeed(const SourceOptions& options);

// Opens the input, or throws SourceError.
std::unique_ptr<MidiSource> OpenMidiSource(const SourceOptions& options);

// The makers behind OpenMidiSource, one per kind of input.
std::unique_ptr<MidiSource> MakeDemoSource(double speed);
std::unique_ptr<MidiSource> MakeSequencerSource(const std::string& input);
// A device node, FIFO, pipe or tty (or standard input for "-"), raw bytes as they arrive.
std::unique_ptr<MidiSource> MakeRawSource(const std::string& path, const SourceOptions& options);
// An ALSA raw MIDI port by name: "hw:CARD,DEVICE" or "hw:CARD,DEVICE,SUBDEVICE".
std::unique_ptr<MidiSource> MakeAlsaRawSource(const std::string& name);
// A regular file that is not a MIDI file: its raw bytes at the MIDI wire rate times speed.
std::unique_ptr<MidiSource> MakeFileSource(const std::string& path, double speed);
// A Standard MIDI File, replayed in real time times speed; read as fast as it can be (speed 0),
// it tells each byte's time in the file where `ownTimes`.
std::unique_ptr<MidiSource> MakeSmfSource(const std::string& path, double speed,
                                          bool ownTimes = true);

}  // namespace varnelodium
