// Pacing of the replays (raw files, MIDI files) on controlled times: nothing here sleeps.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "driver/midi_in/midi_in_test_support.h"
#include "driver/midi_in/open_source.h"
#include "midi/smf_fixture.h"

namespace varnelodium::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Far from zero, so a replay that measured from the clock's zero instead of the time given to
// SetRunning would find the whole file due at once.
const MonoTime kStart{std::chrono::hours(5)};

// The values wrap after 255, so byte n holds n % 256, and a lost, doubled or shifted byte shows up
// when contents are compared.
Bytes Counting(std::size_t size) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// Reads all that is due at `now`.
Bytes ReadAt(MidiSource& source, MonoTime now, std::size_t chunk = 65536) {
  Bytes got;
  Bytes buffer(chunk);
  // `now` stays fixed, so Read returns zero once the bytes due at that moment are drained, and
  // that ends the loop. A small `chunk` spreads the same bytes over more reads.
  while (const std::size_t n = source.Read(buffer, now))
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  return got;
}

// Sources are opened through OpenMidiSource, so the choice between a raw file and a MIDI file is
// tested as well. The directory is a member and so outlives the sources that the test bodies hold
// as locals.
class ReplayTest : public ::testing::Test {
 protected:
  // A speed of 0 together with `dump` is how the tests below ask for a replay without pacing.
  std::unique_ptr<MidiSource> Open(const std::string& path, double speed, bool dump = false) {
    return OpenMidiSource({.Input = path, .Speed = speed, .Dump = dump});
  }
  ScratchDir dir_;
};

struct PaceCase {
  // A factor on the wire rate: at 2 a byte takes 160 us instead of 320.
  double Speed;
  Duration At;           // since the start
  std::size_t DueBytes;  // of the 3125-byte file
};

void PrintTo(const PaceCase& c, std::ostream* out) {
  *out << "speed" << c.Speed << "_at"
       << std::chrono::duration_cast<std::chrono::microseconds>(c.At).count() << "us_due"
       << c.DueBytes;
}

// ReplayTest is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class RawFilePacing : public ReplayTest, public ::testing::WithParamInterface<PaceCase> {};

// 3125 bytes are one second of a MIDI cable: byte n is due when its last bit is in, n * 320 us.
TEST_P(RawFilePacing, BytesAreDueAtTheWireRateTimesSpeed) {
  const auto source = Open(dir_.Write("raw.bin", Counting(3125)), GetParam().Speed);
  ASSERT_FALSE(source->Live());
  source->SetRunning(true, kStart);
  const Bytes got = ReadAt(*source, kStart + GetParam().At);
  const Bytes all = Counting(3125);
  EXPECT_EQ(got, Bytes(all.begin(), all.begin() + static_cast<long>(GetParam().DueBytes)));
  // The end is reached by delivering the last byte: at 999 ms, with 3121 bytes read, the source
  // must still say it has not ended.
  EXPECT_EQ(source->Ended(), GetParam().DueBytes == 3125);
}

// Part of a byte does not count: 500 ms / 320 us = 1562.5 gives 1562, and 999 ms gives 3121.875,
// so 3121. The pair 319 us and 320 us pins the edge of the first byte. Speed scales the elapsed
// time, so 250 ms at speed 2 and 1 s at speed 0.5 both give the same 1562.
INSTANTIATE_TEST_SUITE_P(
    Replay, RawFilePacing,
    ::testing::Values(PaceCase{1, Duration(0), 0}, PaceCase{1, std::chrono::microseconds(319), 0},
                      PaceCase{1, std::chrono::microseconds(320), 1},
                      PaceCase{1, milliseconds(500), 1562}, PaceCase{1, milliseconds(999), 3121},
                      PaceCase{1, seconds(1), 3125}, PaceCase{2, milliseconds(250), 1562},
                      PaceCase{2, milliseconds(500), 3125}, PaceCase{0.5, seconds(1), 1562},
                      PaceCase{0.5, seconds(2), 3125}));

TEST_F(ReplayTest, NextWakeGivesTheDueTimeOfTheNextByte) {
  const auto source = Open(dir_.Write("raw.bin", Counting(3125)), 2);
  EXPECT_EQ(source->NextWake(kStart).Due, std::nullopt) << "paused: nothing is due";
  source->SetRunning(true, kStart);
  EXPECT_EQ(source->NextWake(kStart).Due, kStart + std::chrono::microseconds(160));
  // A file has no descriptor to poll, so the due time is all a caller has to wait on.
  EXPECT_EQ(source->NextWake(kStart).Descriptor, -1);
  // 100 ms at speed 2 is 200 ms of cable time, and 200 ms / 320 us is exactly 625, so the next
  // byte is due a full 160 us later.
  ASSERT_EQ(ReadAt(*source, kStart + milliseconds(100)).size(), 625u);
  const auto due = source->NextWake(kStart + milliseconds(100)).Due;
  ASSERT_TRUE(due);
  // The due time may be rounded up by as much as 1 us but never down: a caller woken too early
  // would read nothing. The read at `*due` below confirms that the byte is really there.
  EXPECT_GE(*due, kStart + milliseconds(100) + std::chrono::microseconds(160));
  EXPECT_LE(*due, kStart + milliseconds(100) + std::chrono::microseconds(161));
  EXPECT_EQ(ReadAt(*source, *due).size(), 1u);
}

TEST_F(ReplayTest, PausedTimeDoesNotCountAndThePlaceIsKept) {
  const auto source = Open(dir_.Write("raw.bin", Counting(3125)), 1);
  // Five seconds would be enough for the whole file, so an empty read shows that time before
  // SetRunning is not counted.
  EXPECT_TRUE(ReadAt(*source, kStart + seconds(5)).empty()) << "not yet running";
  source->SetRunning(true, kStart + seconds(5));
  const Bytes first = ReadAt(*source, kStart + seconds(5) + milliseconds(500));
  EXPECT_EQ(first.size(), 1562u);
  source->SetRunning(false, kStart + seconds(5) + milliseconds(500));
  EXPECT_TRUE(ReadAt(*source, kStart + seconds(60)).empty());
  EXPECT_FALSE(source->NextWake(kStart + seconds(60)).Due);
  source->SetRunning(true, kStart + seconds(100));
  const Bytes second = ReadAt(*source, kStart + seconds(100) + milliseconds(500));
  // The half byte of time left at the pause (1562.5 - 1562) has to be kept. With it the two halves
  // make one full second and 1563 bytes follow; if the pause dropped it, the last byte would still
  // be missing here.
  EXPECT_EQ(second.size(), 3125u - 1562u);
  // The second part starts at index 1562, whose value is 1562 % 256 = 26.
  EXPECT_EQ(second.front(), first.size() % 256);
  EXPECT_TRUE(source->Ended());
}

// The interface pulls only when it has room; due bytes wait for it, none is lost or reordered.
TEST_F(ReplayTest, DueBytesWaitForTheInterface) {
  const auto source = Open(dir_.Write("raw.bin", Counting(3125)), 1);
  source->SetRunning(true, kStart);
  Bytes got;
  std::uint8_t one[7];
  // At 10 s the whole one-second file is overdue, so each read can fill its 7 bytes until the end:
  // 446 full reads, then one of 3.
  for (MonoTime now = kStart + seconds(10); got.size() < 3125; now += milliseconds(1)) {
    const std::size_t n = source->Read(one, now);
    // Also guards the loop, which would not finish if a read gave nothing.
    ASSERT_GT(n, 0u);
    got.insert(got.end(), one, one + n);
  }
  EXPECT_EQ(got, Counting(3125));
  EXPECT_EQ(source->Lost(), 0u);
  EXPECT_TRUE(source->Ended());
}

// Unpaced (--dump): a file larger than the read chunk comes whole and in order, at once.
TEST_F(ReplayTest, UnpacedRawFileComesAtOnceAcrossChunks) {
  Bytes content(3 * 1024 * 1024 + 77);
  // The i / 1000 term breaks the 256-byte period of i * 7, so a chunk that is repeated, skipped or
  // swapped does not pass for its neighbour.
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
  const auto source = Open(dir_.Write("big.bin", content), 0, /*dump=*/true);
  source->SetRunning(true, kStart);
  // Without pacing the next byte is due at the very time asked about, so a caller does not wait.
  EXPECT_EQ(source->NextWake(kStart).Due, kStart);
  EXPECT_EQ(ReadAt(*source, kStart, 50000), content);
  EXPECT_TRUE(source->Ended());
}

// The buffer is made for the file's size at open; a file that grows meanwhile is read whole all
// the same, the buffer growing with it.
TEST_F(ReplayTest, RawFileThatGrowsAfterItsOpenIsReadWhole) {
  const Bytes content = Counting(3 * 1024 * 1024 + 5);
  const std::string path = dir_.Write("growing.bin", Bytes(content.begin(), content.begin() + 3));
  const auto source = Open(path, 0, /*dump=*/true);
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(content.data() + 3),
             static_cast<std::streamsize>(content.size() - 3));
  source->SetRunning(true, kStart);
  EXPECT_EQ(ReadAt(*source, kStart, 50000), content);
  EXPECT_TRUE(source->Ended());
}

TEST_F(ReplayTest, EmptyFileHasEndedAtOnce) {
  // SetRunning is not called: with no bytes to deliver, the end does not depend on the replay
  // being started.
  const auto source = Open(dir_.Write("empty.bin", {}), 1);
  EXPECT_TRUE(source->Ended());
}

// Three messages at ticks 0, 96 and 192, with 96 ticks to the quarter note. With no tempo event a
// quarter lasts 500 ms, so they fall at 0, 500 and 1000 ms. The second note on is stored without
// its status byte (running status).
Bytes SmallSong() {
  return Join(
      {Header(0, 1, 96),
       Track(Join({{0x00, 0x90, 60, 100, 0x60, 62, 100, 0x60, 0x80, 60, 0}, kEndOfTrack}))});
}

TEST_F(ReplayTest, MidiFileIsRecognisedAndReplayedInRealTime) {
  const std::string path = dir_.Write("song.mid", SmallSong());
  const auto source = Open(path, 1);
  EXPECT_EQ(source->Describe(), "MIDI file " + path);
  EXPECT_FALSE(source->Live());
  source->SetRunning(true, kStart);
  EXPECT_EQ(ReadAt(*source, kStart), (Bytes{0x90, 60, 100}));
  EXPECT_EQ(source->NextWake(kStart).Due, kStart + milliseconds(500));
  EXPECT_TRUE(ReadAt(*source, kStart + milliseconds(499)).empty());
  // The replay puts back the 0x90 that the file leaves out.
  EXPECT_EQ(ReadAt(*source, kStart + milliseconds(500)), (Bytes{0x90, 62, 100}));
  EXPECT_FALSE(source->Ended());
  // The song stops at 600 ms and its last message stands at 1000 ms, so 400 ms remain to be waited
  // after the restart, however long the pause was.
  source->SetRunning(false, kStart + milliseconds(600));
  source->SetRunning(true, kStart + seconds(30));
  EXPECT_TRUE(ReadAt(*source, kStart + seconds(30) + milliseconds(399)).empty());
  EXPECT_EQ(ReadAt(*source, kStart + seconds(30) + milliseconds(400)), (Bytes{0x80, 60, 0}));
  EXPECT_TRUE(source->Ended());
}

TEST_F(ReplayTest, MidiFileAtTwiceTheSpeed) {
  const auto source = Open(dir_.Write("song.mid", SmallSong()), 2);
  source->SetRunning(true, kStart);
  // Ticks 0 and 96 fall at 0 and 250 ms here, which makes two messages of three bytes; the third
  // follows at 500 ms.
  EXPECT_EQ(ReadAt(*source, kStart + milliseconds(250)).size(), 6u);
  EXPECT_EQ(ReadAt(*source, kStart + milliseconds(500)).size(), 3u);
}

// Unpaced, however small the interface's reads, every message comes whole and in order.
TEST_F(ReplayTest, UnpacedMidiFileReadByteByByte) {
  Bytes events;
  Bytes expected;
  for (int i = 0; i < 20000; ++i) {
    const auto key = static_cast<std::uint8_t>(i % 128);
    // Delta times of 0, 1 and 2 ticks alternate. Without pacing they must neither delay the
    // messages nor appear among the bytes.
    const Bytes event = {static_cast<std::uint8_t>(i % 3), 0x90, key, 1};
    events.insert(events.end(), event.begin(), event.end());
    expected.insert(expected.end(), {0x90, key, 1});
  }
  const auto source =
      Open(dir_.Write("long.mid", Join({Header(0, 1, 96), Track(events)})), 0, true);
  source->SetRunning(true, kStart);
  // With room for one byte per read, each message is split over three reads, and a zero before the
  // end would cut the result short.
  EXPECT_EQ(ReadAt(*source, kStart, 1), expected);
  EXPECT_TRUE(source->Ended());
}

TEST_F(ReplayTest, InvalidMidiFileIsAnErrorNamingTheFileAndThePlace) {
  const std::string path =
      dir_.Write("bad.mid", Join({Header(0, 1, 96), Track({0x00, 0x90, 60, 100, 0x00, 0xF4})}));
  try {
    Open(path, 1);
    FAIL() << "opened";
  } catch (const SourceError& error) {
    // Bytes are counted from 0 at the start of the file: 14 for the header, 8 for the head of the
    // track chunk, then 5 bytes of track data before the 0xF4, which gives 27.
    EXPECT_EQ(std::string(error.what()),
              path +
                  ": track 1, byte 27: status byte 0xF4 cannot stand in a track (system "
                  "messages go in escape events)");
  }
}

// The file streams, so a fault far into it is found only when the replay comes to it: the
// messages before it are delivered whole, then the replay ends with the same exact message.
TEST_F(ReplayTest, AFaultFarIntoAMidiFileEndsTheReplayThereNamingTheFileAndThePlace) {
  Bytes events;
  Bytes expected;
  constexpr int kEvents = 30000;  // 120 KB: beyond what is checked when the file is opened
  for (int i = 0; i < kEvents; ++i) {
    const auto key = static_cast<std::uint8_t>(i % 128);
    events.insert(events.end(), {0x00, 0x90, key, 1});
    expected.insert(expected.end(), {0x90, key, 1});
  }
  events.insert(events.end(), {0x00, 0xF4});
  const std::string path = dir_.Write("far.mid", Join({Header(0, 1, 96), Track(events)}));
  // Opening stands outside the try block, so an error thrown already at this point fails the test.
  const auto source = Open(path, 0, true);
  source->SetRunning(true, kStart);
  Bytes got;
  Bytes buffer(1000);
  try {
    // A Read that throws returns no count, so all 90000 good bytes must have been handed out by
    // earlier calls for `got` to match.
    while (const std::size_t n = source->Read(buffer, kStart))
      got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    FAIL() << "the fault was not found";
  } catch (const SourceError& error) {
    // The last + 1 steps over the delta time in front of the 0xF4, giving byte 120023.
    EXPECT_EQ(std::string(error.what()),
              path + ": track 1, byte " + std::to_string(14 + 8 + 4 * kEvents + 1) +
                  ": status byte 0xF4 cannot stand in a track (system messages go in escape "
                  "events)");
  }
  EXPECT_EQ(got, expected);
}

// A fault that lies past what is checked at open, met while the file plays: a bad event, a track
// whose last event is cut off by its chunk's end, a file cut shorter while it plays. Every message
// before it comes, however the interface's reads fall (4096 bytes, as the emulation reads), then
// the error names the file and the place, once; after it the input has ended.
struct LateFaultCase {
  const char* Name;
  Bytes Tail;            // after the late notes
  std::size_t ShrinkTo;  // the file is cut to this many bytes once the early notes are in; 0: not
  std::size_t NotesBefore;  // the notes that come before the fault
  std::string Fault;        // after the path
  Bytes After = {};         // what comes after those notes and before the fault
};

void PrintTo(const LateFaultCase& c, std::ostream* out) {
  *out << c.Name;
}

constexpr std::size_t kEarly = kEarlyNotes;
constexpr std::size_t kLate = kLateNotes;
const std::size_t kTail = LongSongNoteAt(kEarly, kEarly + kLate);
const std::size_t kCut = LongSongNoteAt(kEarly, 18000) + 3;  // inside note 18000

// A System Exclusive message of 1000 data bytes (F0 7D, ..., F7) as an event, after delta 0.
Bytes LongExclusive() {
  Bytes body(1000, 0x11);
  body.front() = 0x7D;
  body.back() = 0xF7;
  return Join({{0x00, 0xF0, 0x87, 0x68}, body, kEndOfTrack});
}
const Bytes kExclusiveFirstHalf = Join({{0xF0, 0x7D}, Bytes(499, 0x11)});

class LateFault : public ReplayTest, public ::testing::WithParamInterface<LateFaultCase> {};

TEST_P(LateFault, EndsTheReplayAfterEveryMessageBeforeItWithOneError) {
  const LateFaultCase& c = GetParam();
  const Bytes song = LongSong(kEarly, kLate, c.Tail);
  const std::string path = dir_.Write("late.mid", song);
  const auto source = Open(path, 1);
  source->SetRunning(true, kStart);
  EXPECT_EQ(ReadAt(*source, kStart, 4096), LongSongWire(0, kEarly));
  if (c.ShrinkTo != 0) {
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.ShrinkTo)), 0);
  }
  Bytes got;
  Bytes buffer(4096);
  try {
    while (const std::size_t n = source->Read(buffer, kStart + seconds(3)))
      got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    ADD_FAILURE() << "the fault was not found";
  } catch (const SourceError& error) {
    EXPECT_EQ(std::string(error.what()), path + ": " + c.Fault);
  }
  EXPECT_EQ(got, Join({LongSongWire(kEarly, c.NotesBefore), c.After}));
  EXPECT_EQ(source->Read(buffer, kStart + seconds(4)), 0u) << "the error again, or more bytes";
  EXPECT_TRUE(source->Ended());
}

INSTANTIATE_TEST_SUITE_P(
    Replay, LateFault,
    ::testing::Values(
        LateFaultCase{"BadEvent",
                      {0x00, 0xF4},
                      0,
                      kEarly + kLate,
                      "track 1, byte " + std::to_string(kTail + 1) +
                          ": status byte 0xF4 cannot stand in a track (system messages go in "
                          "escape events)"},
        LateFaultCase{"TruncatedTrack",
                      {0x00, 0x90, 0x3C},
                      0,
                      kEarly + kLate,
                      "track 1, byte " + std::to_string(kTail + 3) +
                          ": the track ends inside a channel message"},
        LateFaultCase{"ShrinksWhileItPlays", kEndOfTrack, kCut, 18000,
                      "track 1, byte " + std::to_string(kCut) +
                          ": the file ends here: it has shrunk since it was opened (it held " +
                          std::to_string(kTail + 4) + " bytes then)"},
        LateFaultCase{"ShrinksInsideASystemExclusiveMessage", LongExclusive(), kTail + 4 + 500,
                      kEarly + kLate,
                      "byte " + std::to_string(kTail + 4 + 500) +
                          ": the file ends inside a System Exclusive event: it has shrunk since "
                          "it was opened (it held " +
                          std::to_string(kTail + 4 + 1000 + 4) + " bytes then)",
                      kExclusiveFirstHalf}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(ReplayTest, OtherRegularFilesAreRawBytes) {
  const std::string path = dir_.Write("dump.syx", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  const auto source = Open(path, 0, true);
  // --dump without --speed reads the file at once; the start-up line says so.
  EXPECT_EQ(source->Describe(), "file " + path + " (raw bytes, read as fast as they can be)");
  for (const auto& [speed, shown] : {std::pair{1.0, "(raw bytes at the MIDI rate)"},
                                     std::pair{2.0, "(raw bytes at 2 times the MIDI rate)"},
                                     std::pair{0.5, "(raw bytes at 0.5 times the MIDI rate)"}}) {
    EXPECT_EQ(Open(path, speed, true)->Describe(), "file " + path + " " + shown);
  }
  source->SetRunning(true, kStart);
  EXPECT_EQ(ReadAt(*source, kStart), (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
}

}  // namespace
}  // namespace varnelodium::testing
