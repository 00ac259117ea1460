/*
 * Checks the conversion of ALSA sequencer events into the bytes a MIDI cable would carry. Small
 * builders make the events, a table checks single messages on a fresh converter, and the later
 * tests pass several events through one converter and join the output into a stream. Channel
 * messages come out with their status byte each time, System Exclusive data passes through
 * unchanged, and events without a MIDI meaning give no bytes.
 */
#include "driver/midi_in/sequencer_event_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace varnelodium {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Starts from an all-zero event, so fields a builder does not set are 0. The fixed length flag
// says that the data sits inside the event itself.
snd_seq_event_t Event(snd_seq_event_type_t type) {
  snd_seq_event_t event{};
  event.type = type;
  event.flags = SND_SEQ_EVENT_LENGTH_FIXED;
  return event;
}

snd_seq_event_t Note(snd_seq_event_type_t type, unsigned char channel, unsigned char note,
                     unsigned char velocity) {
  snd_seq_event_t event = Event(type);
  event.data.note.channel = channel;
  event.data.note.note = note;
  event.data.note.velocity = velocity;
  return event;
}

snd_seq_event_t Control(snd_seq_event_type_t type, unsigned char channel, unsigned param,
                        int value) {
  snd_seq_event_t event = Event(type);
  event.data.control.channel = channel;
  event.data.control.param = param;
  event.data.control.value = value;
  return event;
}

// The event stores a pointer into `data` and no copy, so the vector must stay alive and keep its
// size until the event has been converted.
snd_seq_event_t Sysex(Bytes& data) {
  snd_seq_event_t event = Event(SND_SEQ_EVENT_SYSEX);
  // This flag marks the data as lying outside the event, which is what gives ext.len and ext.ptr
  // their meaning.
  event.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
  event.data.ext.len = static_cast<unsigned>(data.size());
  event.data.ext.ptr = data.data();
  return event;
}

// Copies the bytes out of the returned span, so a result can be kept whatever the next Convert
// does to the storage behind it.
Bytes Convert(SequencerEventBytes& converter, const snd_seq_event_t& event) {
  const std::span<const std::uint8_t> bytes = converter.Convert(event);
  return Bytes(bytes.begin(), bytes.end());
}

struct EventCase {
  const char* name;
  // Held by value, which works because no case in the table points to outside data.
  snd_seq_event_t event;
  Bytes expected;
};

void PrintTo(const EventCase& c, std::ostream* out) {
  *out << c.name;
}

class OneEvent : public ::testing::TestWithParam<EventCase> {};

TEST_P(OneEvent, GivesTheWireBytes) {
  SequencerEventBytes converter;
  EXPECT_EQ(Convert(converter, GetParam().event), GetParam().expected);
}

// The channel is the low half of the status byte, so channel 15 makes a note off 0x8F. A note on
// with velocity 0 stays a note on. Bend values are shifted by 8192: -8192 gives 0, and 8191 gives
// 16383, which is 0x7F twice. Song position splits into 7-bit halves, low first: 0x1234 & 0x7F is
// 0x34 and 0x1234 >> 7 is 0x24.
INSTANTIATE_TEST_SUITE_P(
    Messages, OneEvent,
    ::testing::Values(
        EventCase{"NoteOn", Note(SND_SEQ_EVENT_NOTEON, 0, 60, 100), {0x90, 60, 100}},
        EventCase{"NoteOnVelocityZero", Note(SND_SEQ_EVENT_NOTEON, 3, 60, 0), {0x93, 60, 0}},
        EventCase{"NoteOff", Note(SND_SEQ_EVENT_NOTEOFF, 15, 127, 64), {0x8F, 127, 64}},
        EventCase{"PolyPressure", Note(SND_SEQ_EVENT_KEYPRESS, 2, 64, 33), {0xA2, 64, 33}},
        EventCase{"ControlChange", Control(SND_SEQ_EVENT_CONTROLLER, 9, 7, 101), {0xB9, 7, 101}},
        EventCase{"ProgramChange", Control(SND_SEQ_EVENT_PGMCHANGE, 4, 0, 19), {0xC4, 19}},
        EventCase{"ChannelPressure", Control(SND_SEQ_EVENT_CHANPRESS, 1, 0, 90), {0xD1, 90}},
        // Pitch bend is signed around the centre: 0 is 0x2000, LSB first.
        EventCase{"PitchBendCentre", Control(SND_SEQ_EVENT_PITCHBEND, 0, 0, 0), {0xE0, 0, 0x40}},
        EventCase{"PitchBendLowest", Control(SND_SEQ_EVENT_PITCHBEND, 5, 0, -8192), {0xE5, 0, 0}},
        EventCase{
            "PitchBendHighest", Control(SND_SEQ_EVENT_PITCHBEND, 5, 0, 8191), {0xE5, 0x7F, 0x7F}},
        EventCase{"SongPosition", Control(SND_SEQ_EVENT_SONGPOS, 0, 0, 0x1234), {0xF2, 0x34, 0x24}},
        EventCase{"SongSelect", Control(SND_SEQ_EVENT_SONGSEL, 0, 0, 5), {0xF3, 5}},
        EventCase{"QuarterFrame", Control(SND_SEQ_EVENT_QFRAME, 0, 0, 0x21), {0xF1, 0x21}},
        EventCase{"TuneRequest", Event(SND_SEQ_EVENT_TUNE_REQUEST), {0xF6}},
        EventCase{"Clock", Event(SND_SEQ_EVENT_CLOCK), {0xF8}},
        EventCase{"Start", Event(SND_SEQ_EVENT_START), {0xFA}},
        EventCase{"Continue", Event(SND_SEQ_EVENT_CONTINUE), {0xFB}},
        EventCase{"Stop", Event(SND_SEQ_EVENT_STOP), {0xFC}},
        EventCase{"ActiveSensing", Event(SND_SEQ_EVENT_SENSING), {0xFE}},
        EventCase{"Reset", Event(SND_SEQ_EVENT_RESET), {0xFF}},
        // Events of the sequencer itself carry no MIDI message.
        EventCase{"PortSubscribed", Event(SND_SEQ_EVENT_PORT_SUBSCRIBED), {}},
        EventCase{"QueueTempo", Event(SND_SEQ_EVENT_TEMPO), {}},
        EventCase{"None", Event(SND_SEQ_EVENT_NONE), {}}),
    [](const auto& c) { return c.param.name; });

TEST(SequencerEventBytes, EveryMessageKeepsItsStatusByte) {
  // Where a sender on the wire would use running status, every message still has its status.
  SequencerEventBytes converter;
  // Neighbours with the same status are the ones running status would shorten; the clock between
  // two controllers checks that a real-time byte changes nothing for the message after it.
  const std::vector<snd_seq_event_t> events{
      Note(SND_SEQ_EVENT_NOTEON, 0, 60, 100),     Note(SND_SEQ_EVENT_NOTEON, 0, 64, 100),
      Note(SND_SEQ_EVENT_NOTEON, 0, 60, 0),       Control(SND_SEQ_EVENT_CONTROLLER, 0, 1, 5),
      Control(SND_SEQ_EVENT_CONTROLLER, 0, 1, 6), Event(SND_SEQ_EVENT_CLOCK),
      Control(SND_SEQ_EVENT_CONTROLLER, 0, 1, 7)};
  Bytes stream;
  for (const snd_seq_event_t& event : events) {
    const Bytes bytes = Convert(converter, event);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(stream, (Bytes{0x90, 60, 100, 0x90, 64, 100, 0x90, 60, 0, 0xB0, 1, 5, 0xB0, 1, 6, 0xF8,
                           0xB0, 1, 7}));
}

TEST(SequencerEventBytes, SystemExclusiveInOnePieceIsPassedOnWhole) {
  SequencerEventBytes converter;
  Bytes message{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  EXPECT_EQ(Convert(converter, Sysex(message)), message);
}

TEST(SequencerEventBytes, SystemExclusiveLongerThanAnyBufferIsPassedOnWhole) {
  SequencerEventBytes converter;
  // The fill byte is below 0x80, as data inside a System Exclusive message must be; the two ends
  // are then overwritten with its start and end bytes.
  Bytes message(5000, 0x55);
  message.front() = 0xF0;
  message.back() = 0xF7;
  const snd_seq_event_t event = Sysex(message);
  // Converts directly, not through the helper, to check the size of the span itself before its
  // contents.
  const std::span<const std::uint8_t> bytes = converter.Convert(event);
  EXPECT_EQ(bytes.size(), message.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), message);
}

TEST(SequencerEventBytes, SystemExclusivePiecesFollowInOrderAmongOtherMessages) {
  // The kernel hands a long message on in pieces: the first with F0, the last with F7.
  SequencerEventBytes converter;
  Bytes first{0xF0, 0x43, 0x10, 0x4C};
  Bytes middle{0x00, 0x00, 0x7E};
  Bytes last{0x00, 0xF7};
  Bytes stream;
  // Captures the converter by reference, so all five events pass through the same one and anything
  // it keeps between calls takes effect.
  const auto add = [&](const snd_seq_event_t& event) {
    const Bytes bytes = Convert(converter, event);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  };
  add(Note(SND_SEQ_EVENT_NOTEON, 1, 60, 1));
  add(Sysex(first));
  // This piece has neither F0 nor F7, so it must come out as bare data with nothing put before or
  // after it.
  add(Sysex(middle));
  add(Sysex(last));
  // The note after the F7 shows that the converter is back to ordinary messages with their own
  // status.
  add(Note(SND_SEQ_EVENT_NOTEON, 1, 61, 2));
  EXPECT_EQ(stream, (Bytes{0x91, 60, 1, 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7, 0x91,
                           61, 2}));
}

TEST(SequencerEventBytes, SystemExclusiveWithoutDataGivesNothing) {
  SequencerEventBytes converter;
  // With the fixed length flag the ext fields do not describe outside data, so the converter must
  // not follow the pointer.
  snd_seq_event_t fixed = Event(SND_SEQ_EVENT_SYSEX);  // not a valid System Exclusive event
  EXPECT_TRUE(converter.Convert(fixed).empty());
  Bytes none;
  snd_seq_event_t empty = Sysex(none);
  // data() of an empty vector may or may not be null, so the null is set by hand: length 0 with no
  // pointer must give nothing.
  empty.data.ext.ptr = nullptr;
  EXPECT_TRUE(converter.Convert(empty).empty());
}

TEST(SequencerEventBytes, FourteenBitControllerGivesBothHalvesWithStatus) {
  SequencerEventBytes converter;
  // The value is 100 * 128 + 3 = 12803. The upper 7 bits, 100, go to controller 7 and the lower 7
  // bits, 3, to controller 7 + 32 = 39, upper half first.
  EXPECT_EQ(Convert(converter, Control(SND_SEQ_EVENT_CONTROL14, 2, 7, (100 << 7) | 3)),
            (Bytes{0xB2, 7, 100, 0xB2, 39, 3}));
}

}  // namespace
}  // namespace varnelodium
