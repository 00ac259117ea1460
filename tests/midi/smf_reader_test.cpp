/*
 * Small MIDI files built in memory are read with ReadSmf, and the list of messages that results is
 * compared in full: order, time and the bytes to be sent. Play turns the reader's result into that
 * list and At writes the expected entries, so a test is a file on one side and its playing on the
 * other. The second half feeds in malformed files and expects an SmfError whose text names the
 * place of the fault. Times follow from the ticks in the file, its division and its tempo events.
 */
#include "midi/smf_reader.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <utility>

#include "midi/smf_fixture.h"

namespace varnelodium::testing {
namespace {

using std::chrono::milliseconds;

// Comparing whole vectors of these catches a missing, extra or misplaced message as well as a
// wrong byte.
struct Played {
  // Compared without tolerance, so the tests use ticks that come to whole milliseconds.
  Duration Time;
  Bytes Message;
  // EXPECT_EQ on the vectors needs this; the default compares the time first and then the bytes.
  bool operator==(const Played&) const = default;
};

// GoogleTest uses this to print both lists when they differ. int{byte} makes the byte print as a
// number and not as a character, and std::dec puts the stream back after each one. Bytes have no
// leading zero: 05 prints as 5.
std::ostream& operator<<(std::ostream& out, const Played& played) {
  out << std::chrono::duration<double, std::milli>(played.Time).count() << " ms:";
  for (const std::uint8_t byte : played.Message) out << ' ' << std::hex << int{byte} << std::dec;
  return out;
}

// An SmfError is not caught here, so a file that ReadSmf refuses fails the test that plays it.
std::vector<Played> Play(const Bytes& file) {
  const TimedMessages messages = ReadSmf(file);
  std::vector<Played> played;
  for (std::size_t i = 0; i < messages.Messages.size(); ++i) {
    // The bytes are copied into the entry because `messages` ends with this function, while the
    // entries are returned.
    const auto bytes = messages.BytesOf(i);
    played.push_back({messages.Messages[i].Time, Bytes(bytes.begin(), bytes.end())});
  }
  return played;
}

Played At(int ms, Bytes message) {
  return {milliseconds(ms), std::move(message)};
}

// 96 ticks a quarter note at the default 120 beats per minute: 96 ticks are 500 ms.
TEST(SmfReader, RunningStatusInTheFileGivesEveryMessageItsStatusByte) {
  // After a delta time, a byte below 0x80 where a status is due means that the last status still
  // holds: in 0x60, 62, 100 the delta is 96 ticks and 62 is a key for the earlier 0x90. Program
  // Change has one data byte, so its running form is a single byte, the 7.
  const Bytes file = Join({Header(0, 1, 96), Track(Join({{
                                                             0x00, 0x90, 60,  100,  // Note On
                                                             0x60, 62,   100,       // running
                                                             0x60, 0x80, 60,  64,   // Note Off
                                                             0x00, 62,   64,        // running
                                                             0x00, 0xC3, 5,         // Program
                                                             0x30, 7,               // running
                                                         },
                                                         kEndOfTrack}))});
  // The list is what a device would be sent, so no message may lean on the status of another: once
  // tracks are merged, its neighbour could come from elsewhere. The last delta, 0x30, is 48 ticks
  // or 250 ms.
  EXPECT_EQ(Play(file), (std::vector<Played>{At(0, {0x90, 60, 100}), At(500, {0x90, 62, 100}),
                                             At(1000, {0x80, 60, 64}), At(1000, {0x80, 62, 64}),
                                             At(1000, {0xC3, 5}), At(1250, {0xC3, 7})}));
}

TEST(SmfReader, TracksAreMergedByTimeThenTrackThenFileOrder) {
  // Three rules show here. At tick 0 the tracks go in the order of the file, and the two notes of
  // the second keep their own order. At tick 48 the second track comes before the third. The first
  // track's other event, at tick 96, comes last although its bytes stand before theirs.
  const Bytes file = Join({
      Header(1, 3, 96),
      Track(Join({{0x00, 0xB0, 7, 100, 0x60, 0xB0, 7, 90}, kEndOfTrack})),
      Track(Join({{0x00, 0x91, 40, 1, 0x00, 0x91, 41, 2, 0x30, 0x91, 42, 3}, kEndOfTrack})),
      Track(Join({{0x00, 0x92, 50, 4, 0x30, 0x92, 51, 5}, kEndOfTrack})),
  });
  EXPECT_EQ(Play(file),
            (std::vector<Played>{At(0, {0xB0, 7, 100}), At(0, {0x91, 40, 1}), At(0, {0x91, 41, 2}),
                                 At(0, {0x92, 50, 4}), At(250, {0x91, 42, 3}),
                                 At(250, {0x92, 51, 5}), At(500, {0xB0, 7, 90})}));
}

// The tempo map is the file's, wherever its events stand; a change applies from its tick on.
TEST(SmfReader, TempoChangesGiveTheTimesOfLaterEvents) {
  // 0x83 0x60 is 3 * 128 + 96 = 480 ticks, and 0x03 0xD0 0x90 is 250000 microseconds a quarter.
  // The first track holds that change, yet it sets the times of the notes in the second.
  const Bytes file = Join({
      Header(1, 2, 480),
      Track(
          Join({Tempo(0, 500000), {0x83, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}, kEndOfTrack})),
      Track(Join({{0x83, 0x60, 0x90, 60, 1,     // tick 480: 500 ms
                   0x83, 0x60, 0x90, 61, 1,     // tick 960: 500 + 250 ms at 250000
                   0x81, 0x70, 0x90, 62, 1},    // tick 1200: + 125 ms
                  Tempo(0x00, 1000000),         // tick 1200, later in the file than the note
                  {0x83, 0x60, 0x90, 63, 1}}))  // tick 1680: + 1000 ms
  });
  // The note at tick 1200 keeps the time it had under the old tempo, 750 + 125 = 875 ms. The
  // slower one counts only for the 480 ticks after it, a full second.
  EXPECT_EQ(Play(file), (std::vector<Played>{At(500, {0x90, 60, 1}), At(750, {0x90, 61, 1}),
                                             At(875, {0x90, 62, 1}), At(1875, {0x90, 63, 1})}));
}

TEST(SmfReader, SmpteDivisionIgnoresTempo) {
  // 25 frames a second, 40 ticks a frame: one millisecond a tick.
  const Bytes file =
      Join({Header(0, 1, 0xE728), Track(Join({Tempo(0, 100000), {0x81, 0x7A, 0xE0, 0x00, 0x40}}))});
  // The division's high byte, 0xE7, is -25 as a signed number, and the low byte, 0x28, is 40. The
  // delta 0x81 0x7A is 128 + 122 = 250 ticks, hence 250 ms, whatever the tempo event says.
  EXPECT_EQ(Play(file), (std::vector<Played>{At(250, {0xE0, 0x00, 0x40})}));
}

TEST(SmfReader, SysExGoesOutWithF0AndEscapesAsTheyStand) {
  // After F0 or F7 the file holds a length, which is not sent. For an F0 event the F0 itself is
  // sent before the data; for an F7 event only the data goes out.
  const Bytes file = Join(
      {Header(0, 1, 96),
       Track(Join(
           {{
                0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,  // a whole System Exclusive message
                0x00, 0xF7, 0x02, 0xF8, 0xFA,        // an escape: Timing Clock and Start
                0x00, 0xF0, 0x03, 0x43, 0x12, 0x00,  // a message sent in two packets
                0x60, 0xF7, 0x02, 0x07, 0xF7, 0x00, 0xF7, 0x00,  // an empty escape sends nothing
            },
            kEndOfTrack}))});
  // The split message stays in two entries, the second 96 ticks later. Put end to end they are F0
  // 43 12 00 07 F7, one complete message on the wire.
  EXPECT_EQ(Play(file),
            (std::vector<Played>{At(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), At(0, {0xF8, 0xFA}),
                                 At(0, {0xF0, 0x43, 0x12, 0x00}), At(500, {0x07, 0xF7})}));
}

TEST(SmfReader, MetaEventsAreNotSentAndEndOfTrackEndsTheTrack) {
  // The chunk's length covers the last note too, so it is the End of Track event (FF 2F 00) that
  // stops the reading, not the end of the chunk.
  const Bytes file =
      Join({Header(0, 1, 96), Track(Join({{
                                  0x00, 0xFF, 0x03, 0x04, 'S',  'o',  'n',  'g',  // track name
                                  0x00, 0xFF, 0x58, 0x04, 4,    2,    24,   8,    // time signature
                                  0x00, 0x90, 60,   100,  0x00, 0xFF, 0x2F, 0x00,
                                  0x00, 0x90, 61,   100,  // after the end: not played
                              }}))});
  EXPECT_EQ(Play(file), (std::vector<Played>{At(0, {0x90, 60, 100})}));
}

TEST(SmfReader, TrackWithoutEndOfTrackPlaysToTheEndOfItsChunk) {
  // The first track is only its two events. Its Note Off at tick 96 must still come out, and in
  // its place by time, after the other track's note at tick 48.
  const Bytes file = Join({Header(1, 2, 96), Track({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}),
                           Track(Join({{0x30, 0x91, 1, 2}, kEndOfTrack}))});
  EXPECT_EQ(Play(file), (std::vector<Played>{At(0, {0x90, 60, 100}), At(250, {0x91, 1, 2}),
                                             At(500, {0x80, 60, 0})}));
}

TEST(SmfReader, OtherChunksBetweenTracksAreSkipped) {
  // A name no reader knows, a length of 2 and two bytes of data. The length alone tells where the
  // next chunk begins.
  const Bytes alien = {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0xAA, 0xBB};
  // The header declares one track and the unknown chunk comes first, so it must not be counted as
  // that track.
  const Bytes file =
      Join({Header(0, 1, 96), alien, Track(Join({{0x00, 0x90, 60, 100}, kEndOfTrack}))});
  EXPECT_EQ(Play(file), (std::vector<Played>{At(0, {0x90, 60, 100})}));
}

TEST(SmfReader, FormatTwoPlaysItsTracksOneAfterAnother) {
  // The delta before End of Track counts towards a track's length, so the first one ends at 500 +
  // 250 = 750 ms. The second's note lies 96 ticks further on: 500 ms at the default tempo give
  // 1250, where a tempo carried over would give 1000.
  const Bytes file =
      Join({Header(2, 2, 96),
            Track(Join({{0x00, 0x90, 60, 1}, Tempo(0x60, 250000), {0x60, 0xFF, 0x2F, 0x00}})),
            Track(Join({{0x60, 0x90, 61, 1}, kEndOfTrack}))});
  // The first track lasts 500 ms at the default tempo and 250 ms at its own; the second starts
  // after it, at the default tempo again.
  EXPECT_EQ(Play(file), (std::vector<Played>{At(0, {0x90, 60, 1}), At(1250, {0x90, 61, 1})}));
}

// Name goes into the test's name, so it must be unique and made of letters and digits.
struct BadFile {
  const char* Name;
  Bytes File;
  std::string Expected;  // the whole message, or its beginning
};

// Shows the case by name in a failure, where the default would print the file's bytes.
std::ostream& operator<<(std::ostream& out, const BadFile& bad) {
  return out << bad.Name;
}

class SmfReaderRejects : public ::testing::TestWithParam<BadFile> {};

// The offset counts from the start of the file. In EventCutByChunkEnd the events 00 90 3C take
// bytes 22 to 24, so the missing velocity is reported at byte 25.
TEST_P(SmfReaderRejects, WithAMessageThatSaysWhere) {
  try {
    ReadSmf(GetParam().File);
    // Reached only if the file was read without an error; FAIL records that and leaves the test.
    // An exception of another type passes the catch below and fails the test as well.
    FAIL() << "accepted";
  } catch (const SmfError& error) {
    // Only the beginning is compared, as far as Expected goes, so a case may leave out the rest of
    // the wording. A message shorter than Expected gives a shorter string and fails.
    EXPECT_EQ(std::string(error.what()).substr(0, GetParam().Expected.size()), GetParam().Expected);
  }
}

// The header takes bytes 0 to 13, the first track's chunk header 14 to 21, its events from 22.
INSTANTIATE_TEST_SUITE_P(
    SmfReader, SmfReaderRejects,
    ::testing::Values(
        BadFile{"NotMidi", {'R', 'I', 'F', 'F', 0, 0, 0, 4}, "byte 0: not a MIDI file"},
        BadFile{"HeaderCutAfterItsName",
                {'M', 'T', 'h', 'd'},
                "header, byte 4: the file ends inside the header (it is truncated)"},
        BadFile{"HeaderCutInItsLength",
                {'M', 'T', 'h', 'd', 0, 0},
                "header, byte 6: the file ends inside the header (it is truncated)"},
        BadFile{"TruncatedHeader",
                {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1},
                "header, byte 4: the header's length (6 bytes) runs past the end of the file (2 "
                "bytes left)"},
        BadFile{"ShortHeaderLength",
                Join({{'M', 'T', 'h', 'd', 0, 0, 0, 3, 0, 0, 1}, Track(kEndOfTrack)}),
                "header, byte 4: a header length of 3 (6 expected)"},
        BadFile{"FormatThree", Join({Header(3, 1, 96), Track(kEndOfTrack)}),
                "header, byte 8: format 3"},
        BadFile{"ZeroDivision", Join({Header(0, 1, 0), Track(kEndOfTrack)}),
                "header, byte 12: a division of 0 ticks"},
        BadFile{"OddSmpteRate", Join({Header(0, 1, 0xE928), Track(kEndOfTrack)}),
                "header, byte 12: an SMPTE division of 23 frames per second"},
        BadFile{"TruncatedTrack", Join({Header(0, 1, 96), Chunk({0x00, 0x90, 60, 100, 0x00}, 20)}),
                "track 1, byte 18: the chunk's length (20 bytes) runs past the end of the file (5 "
                "bytes left; it is truncated)"},
        BadFile{"HugeChunkLength", Join({Header(0, 1, 96), Chunk(kEndOfTrack, 0xFFFFFFFF)}),
                "track 1, byte 18: the chunk's length (4294967295 bytes)"},
        BadFile{"MissingTrack", Join({Header(1, 2, 96), Track(kEndOfTrack)}),
                "track 2: the file ends after 1 of 2 tracks (it is truncated)"},
        BadFile{"CutChunkHeader", Join({Header(1, 2, 96), Track(kEndOfTrack), {'M', 'T', 'r'}}),
                "track 2, byte 26: the file ends inside a chunk header"},
        BadFile{"EventCutByChunkEnd", Join({Header(0, 1, 96), Track({0x00, 0x90, 60})}),
                "track 1, byte 25: the track ends inside a channel message"},
        BadFile{"HugeSysExLength",
                Join({Header(0, 1, 96), Track({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x01})}),
                "track 1, byte 28: a System Exclusive event of 33554431 bytes runs past the end "
                "of the track (1 bytes left)"},
        BadFile{"HugeMetaLength",
                Join({Header(0, 1, 96), Track({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F})}),
                "track 1, byte 29: a meta event of 268435455 bytes"},
        BadFile{"LongVariableLength",
                Join({Header(0, 1, 96), Track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1})}),
                "track 1, byte 22: a variable-length number in a delta time is longer than 4"},
        BadFile{"NoRunningStatus", Join({Header(0, 1, 96), Track({0x00, 60, 100})}),
                "track 1, byte 23: data byte 0x3C without a status byte before it"},
        BadFile{"StatusInPlaceOfData", Join({Header(0, 1, 96), Track({0x00, 0x90, 60, 0x80, 1})}),
                "track 1, byte 25: status byte 0x80 where a data byte of a message belongs"},
        BadFile{"SystemMessageInTrack", Join({Header(0, 1, 96), Track({0x00, 0xF8})}),
                "track 1, byte 23: status byte 0xF8 cannot stand in a track"},
        BadFile{"ShortTempo", Join({Header(0, 1, 96), Track({0x00, 0xFF, 0x51, 0x02, 1, 2})}),
                "track 1, byte 23: a tempo event with 2 data bytes (3 expected)"},
        // The second track's chunk begins at 14 + 8 + 4 = 26; its events at 34.
        BadFile{"SecondTrack",
                Join({Header(1, 2, 96), Track(kEndOfTrack), Track({0x00, 0x90, 1, 1, 0x00, 0xF9})}),
                "track 2, byte 39: status byte 0xF9"}),
    [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
}  // namespace varnelodium::testing
