// The built-in demo: a short tune on four channels that shows every kind of message the monitor
// knows (notes, controllers, program changes, pitch bend, channel pressure, System Exclusive,
// Timing Clock with Start and Stop, Active Sensing), looping for ever. It needs nothing outside
// the program, so that the monitor can be tried on a machine without any MIDI hardware.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "driver/midi_in/message_stream.h"
#include "driver/midi_in/open_source.h"
#include "driver/midi_in/paced_replay.h"
#include "midi/status_bytes.h"
#include "midi/timed_messages.h"

namespace varnelodium {

namespace {

// 60 beats per minute: a few messages a second (each a few lines on the monitor), lively yet easy
// to follow.
constexpr Duration kBeat = std::chrono::seconds(1);
constexpr double kLoopBeats = 16;  // four bars of four beats

constexpr std::uint8_t kLead = 0;   // channel 1: piano
constexpr std::uint8_t kBass = 1;   // channel 2: acoustic bass
constexpr std::uint8_t kPad = 2;    // channel 3: strings
constexpr std::uint8_t kDrums = 9;  // channel 10: the General MIDI drum kit

struct Note {
  double Beat;
  std::uint8_t Key;
  double Beats;
};

constexpr Note kMelody[] = {
    {0, 60, 1},  {1, 64, 1},  {2, 67, 1},  {3, 64, 1},  {4, 65, 1},
    {5, 69, 1},  {6, 67, 1},  {7, 64, 1},  {8, 62, 1},  {9, 65, 1},
    {10, 64, 1}, {11, 60, 1}, {12, 62, 1}, {13, 59, 1}, {14, 60, 1.75},
};
constexpr Note kBassLine[] = {
    {0, 36, 2}, {2, 43, 2},  {4, 41, 2},  {6, 36, 2},
    {8, 43, 2}, {10, 38, 2}, {12, 43, 2}, {14, 36, 1.75},
};
struct Chord {
  double Beat;
  std::uint8_t Keys[3];
};
constexpr Chord kChords[] = {
    {0, {60, 64, 67}}, {4, {60, 65, 69}}, {8, {59, 62, 67}}, {12, {60, 64, 67}}};
constexpr double kChordBeats = 3.9;

struct Timed {
  double Beat;
  std::vector<std::uint8_t> Bytes;
};

class TuneBuilder {
 public:
  void Add(double beat, std::initializer_list<std::uint8_t> bytes) {
    events_.push_back({beat, bytes});
  }

  // The lead plays with Note Off messages, the bass ends its notes with a velocity of 0.
  void Lead(const Note& note) {
    Add(note.Beat, {Status(midi::kNoteOn, kLead), note.Key, 88});
    Add(note.Beat + note.Beats * 0.9, {Status(midi::kNoteOff, kLead), note.Key, 64});
  }
  void Bass(const Note& note) {
    Add(note.Beat, {Status(midi::kNoteOn, kBass), note.Key, 100});
    Add(note.Beat + note.Beats * 0.95, {Status(midi::kNoteOn, kBass), note.Key, 0});
  }
  // A chord is one status byte followed by all its notes under running status.
  void Pad(const Chord& chord) {
    const std::uint8_t on = Status(midi::kNoteOn, kPad);
    const auto [a, b, c] = chord.Keys;
    Add(chord.Beat, {on, a, 60, b, 60, c, 60});
    Add(chord.Beat + kChordBeats, {on, a, 0, b, 0, c, 0});
  }
  void Drum(double beat, std::uint8_t key) {
    Add(beat, {Status(midi::kNoteOn, kDrums), key, 110});
    Add(beat + 0.25, {Status(midi::kNoteOff, kDrums), key, 0});
  }

  TimedMessages Build() {
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Timed& a, const Timed& b) { return a.Beat < b.Beat; });
    TimedMessages tune;
    for (const Timed& event : events_) {
      const auto time = std::chrono::duration_cast<Duration>(kBeat * event.Beat);
      tune.Add(time, event.Bytes);
    }
    return tune;
  }

  static std::uint8_t Status(std::uint8_t kind, std::uint8_t channel) {
    return static_cast<std::uint8_t>(kind | channel);
  }

 private:
  std::vector<Timed> events_;
};

void AddSetUp(TuneBuilder& tune) {
  tune.Add(0, {midi::kSystemExclusive, 0x7E, 0x7F, 0x09, 0x01,
               midi::kEndOfExclusive});  // General MIDI System On
  tune.Add(0, {TuneBuilder::Status(midi::kProgramChange, kLead), 0});
  tune.Add(0, {TuneBuilder::Status(midi::kProgramChange, kBass), 32});
  tune.Add(0, {TuneBuilder::Status(midi::kProgramChange, kPad), 48});
  tune.Add(0, {TuneBuilder::Status(midi::kControlChange, kLead), 7, 100});  // volumes
  tune.Add(0, {TuneBuilder::Status(midi::kControlChange, kBass), 7, 110});
  tune.Add(0, {TuneBuilder::Status(midi::kControlChange, kPad), 7, 70});
}

void AddExpression(TuneBuilder& tune) {
  const std::uint8_t lead_control = TuneBuilder::Status(midi::kControlChange, kLead);
  tune.Add(4, {lead_control, 64, 127});  // sustain over the second bar
  tune.Add(7.95, {lead_control, 64, 0});
  for (const auto& [beat, depth] : {std::pair{8.0, 32}, {9.0, 64}, {10.0, 96}, {12.0, 0}}) {
    tune.Add(beat, {lead_control, 1, static_cast<std::uint8_t>(depth)});  // modulation
  }
  const std::uint8_t pressure = TuneBuilder::Status(midi::kChannelPressure, kPad);
  tune.Add(8.5, {pressure, 48});
  tune.Add(9.5, {pressure, 96});
  tune.Add(11.5, {pressure, 0});
  const std::uint8_t bend = TuneBuilder::Status(midi::kPitchBend, kBass);
  tune.Add(12.5, {bend, 0x00, 0x50});  // a little up, and back to the middle
  tune.Add(13, {bend, 0x00, 0x40});
}

// Start, a sixteenth note of Timing Clock (24 clocks a beat) and Stop, before the loop begins
// again; Active Sensing every half beat throughout.
void AddSystemRealTime(TuneBuilder& tune) {
  tune.Add(15, {midi::kStart});
  for (int clock = 0; clock < 6; ++clock) tune.Add(15 + clock / 24.0, {midi::kClock});
  tune.Add(15.25, {midi::kStop});
  for (double beat = 0.25; beat < kLoopBeats; beat += 0.5) tune.Add(beat, {midi::kActiveSensing});
}

TimedMessages DemoTune() {
  TuneBuilder tune;
  AddSetUp(tune);
  for (const Note& note : kMelody) tune.Lead(note);
  for (const Note& note : kBassLine) tune.Bass(note);
  for (const Chord& chord : kChords) tune.Pad(chord);
  for (double bar = 0; bar < kLoopBeats; bar += 4) {
    tune.Drum(bar, 36);      // bass drum on the first beat
    tune.Drum(bar + 2, 38);  // snare on the third
  }
  AddExpression(tune);
  AddSystemRealTime(tune);
  return tune.Build();
}

}  // namespace

std::unique_ptr<MidiSource> MakeDemoSource(double speed) {
  // The demo never ends, so "as fast as it can be" would only flood the output: it keeps its
  // pace then.
  if (speed <= 0) speed = 1;
  const auto loop = std::chrono::duration_cast<Duration>(kBeat * kLoopBeats);
  return std::make_unique<PacedReplay>(std::make_unique<MessageStream>(DemoTune(), loop), speed,
                                       "the built-in demo");
}

}  // namespace varnelodium
