// The track events a capture is written as, and whatever the stream, a file that the MIDI file
// reader turns back into the same messages at the same times.
#include "midi/smf_writer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "midi/midi_support.h"
#include "midi/smf_reader.h"

namespace varnelodium::midi {
namespace {

using testing::Parsed;
using Bytes = std::vector<std::uint8_t>;

TEST(SmfWriter, VariableLengthQuantities) {
  const std::vector<std::pair<std::uint32_t, Bytes>> cases = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& [value, expected] : cases) {
    Bytes out;
    AppendVarLen(out, value);
    EXPECT_EQ(out, expected) << value;
  }
}

TEST(SmfWriter, HeaderIsFormatZeroWithOneTrackOfMillisecondTicks) {
  const Bytes header = SmfHeader(0x01020304);
  ASSERT_EQ(header.size(), kSmfHeaderLength);
  EXPECT_EQ(header, (Bytes{'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
                           1,   0x01, 0xF4, 'M', 'T', 'r', 'k', 1, 2, 3, 4}));
  Bytes tempo;
  SmfTrackWriter track;
  track.AppendTempo(tempo);
  EXPECT_EQ(tempo, (Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
}

struct EventCase {
  const char* Name;
  Bytes Wire;      // the input, all of it arriving at tick 10
  Bytes Expected;  // the track events it becomes
};

void PrintTo(const EventCase& c, std::ostream* out) {
  *out << c.Name;
}

class SmfEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(SmfEvents, MessagesBecomeTheseEvents) {
  SmfTrackWriter track;
  Bytes out;
  Parser parser(4);
  const auto write = [&](const Message& message) { track.AppendMessage(out, 10, message); };
  parser.Feed(GetParam().Wire, write);
  parser.Finish(write);
  EXPECT_EQ(out, GetParam().Expected);
}

// What the file's events cannot carry goes in a sequencer-specific meta event of the program's
// own: FF 7F, its length, the program's mark (7D, the identifier for non-commercial use, and
// "Vnl"), then the bytes.
Bytes Own(const Bytes& bytes) {
  Bytes event = {0xFF, 0x7F, static_cast<std::uint8_t>(bytes.size() + 4), 0x7D, 'V', 'n', 'l'};
  event.insert(event.end(), bytes.begin(), bytes.end());
  return event;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SmfEvents,
    ::testing::Values(
        EventCase{"ChannelMessageWithItsStatus", {0x90, 0x3C, 0x40}, {10, 0x90, 0x3C, 0x40}},
        EventCase{"SameStatusGoesUnderRunningStatus",
                  {0x90, 0x3C, 0x40, 0x90, 0x3E, 0x00, 0x3F, 0x00},
                  {10, 0x90, 0x3C, 0x40, 0, 0x3E, 0x00, 0, 0x3F, 0x00}},
        EventCase{"AnEventOfTheProgramsOwnEndsRunningStatusInTheFile",
                  {0xC0, 0x05, 0xF8, 0x06},
                  Cat({{10, 0xC0, 0x05, 0}, Own({0xF8}), {0, 0xC0, 0x06}})},
        EventCase{"RealTimeInsideAMessageComesFirst",
                  {0x90, 0x3C, 0xFE, 0x40},
                  Cat({{10}, Own({0xFE}), {0, 0x90, 0x3C, 0x40}})},
        EventCase{"SysExIsAnF0EventWithoutItsF0", {0xF0, 0x41, 0xF7}, {10, 0xF0, 2, 0x41, 0xF7}},
        EventCase{"ALongSysExGoesOnInF7Events",
                  {0xF0, 1, 2, 3, 4, 5, 0xF7},
                  {10, 0xF0, 3, 1, 2, 3, 0, 0xF7, 3, 4, 5, 0xF7}},
        EventCase{"IncompleteSysExIsTheProgramsOwn",
                  {0xF0, 0x41, 0xF6},
                  Cat({{10}, Own({0xF0, 0x41}), {0}, Own({0xF6})})},
        EventCase{"IncompleteChannelMessageIsTheProgramsOwn",
                  {0x90, 0x3C, 0x40, 0x3E},
                  Cat({{10, 0x90, 0x3C, 0x40, 0}, Own({0x90, 0x3E})})},
        EventCase{
            "StrayAndUndefinedAndCommonAreTheProgramsOwn",
            {0x3C, 0xF4, 0xF7, 0xF2, 0x01, 0x02},
            Cat({{10}, Own({0x3C}), {0}, Own({0xF4}), {0}, Own({0xF7}), {0}, Own({0xF2, 1, 2})})}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST(SmfWriter, DeltasCountFromTheLastEventAndNeverGoBack) {
  SmfTrackWriter track;
  Bytes out;
  const Bytes clock = {0xF8};
  const Message message{MessageKind::Clock, 0xF8, 0, clock, false, false};
  track.AppendMessage(out, 200, message);
  track.AppendMessage(out, 100, message);  // earlier than the last: at the same tick
  track.AppendEndOfTrack(out, 1000);
  EXPECT_EQ(out, Cat({{0x81, 0x48}, Own({0xF8}), {0}, Own({0xF8}), {0x86, 0x20, 0xFF, 0x2F, 0}}));
  EXPECT_EQ(track.LastTick(), 200u);
}

// A delta time holds at most 0x0FFFFFFF ticks (74.6 hours). A longer silence, before an event or
// before the end of the track, is split by empty sequencer-specific events, which every reader
// passes over (an empty escape would be an empty SysEx to some players).
TEST(SmfWriter, ASilenceLongerThanADeltaHoldsIsSplitByEventsOfNoMeaning) {
  constexpr std::uint64_t kLongest = 0x0FFFFFFF;
  SmfTrackWriter track;
  Bytes out = SmfHeader(0);
  track.AppendTempo(out);
  const Bytes note = {0x90, 0x3C, 0x40};
  track.AppendMessage(out, kLongest + 5, Message{MessageKind::NoteOn, 0x90, 0, note, false, false});
  track.AppendEndOfTrack(out, kLongest + 5 + 2 * kLongest + 7);
  const Bytes split = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0x00};
  const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
  EXPECT_EQ(Bytes(out.begin() + kSmfHeaderLength, out.end()),
            Cat({tempo, split, {5, 0x90, 0x3C, 0x40}, split, split, {7, 0xFF, 0x2F, 0x00}}));
  const Bytes length = SmfHeader(static_cast<std::uint32_t>(out.size() - kSmfHeaderLength));
  std::copy(length.begin(), length.end(), out.begin());
  const TimedMessages read = ReadSmf(out);
  ASSERT_EQ(read.Messages.size(), 1u);
  EXPECT_EQ(read.Messages[0].Time, std::chrono::milliseconds(kLongest + 5));
  EXPECT_EQ(read.Bytes, note);
}

// The reader gives back the bytes of the program's own events and passes over other programs'
// sequencer-specific events, and every other meta event.
TEST(SmfWriter, TheReaderGivesBackTheProgramsOwnEventsAndNoForeignOne) {
  Bytes out = SmfHeader(0);
  out.insert(out.end(), {0, 0xFF, 0x7F, 3, 0x00, 0x20, 0x29});           // another maker's
  out.insert(out.end(), {0, 0xFF, 0x7F, 5, 0x7D, 'X', 'y', 'z', 0xF8});  // another program's
  out.insert(out.end(), {0, 0xFF, 0x7F, 4, 0x7D, 'V', 'n', 'l'});        // the program's, empty
  out.insert(out.end(), {0, 0xFF, 0x06, 1, 'A'});                        // a marker
  const Bytes own = Cat({{10}, Own({0xF2, 1, 2}), {0, 0xFF, 0x2F, 0}});
  out.insert(out.end(), own.begin(), own.end());
  const Bytes length = SmfHeader(static_cast<std::uint32_t>(out.size() - kSmfHeaderLength));
  std::copy(length.begin(), length.end(), out.begin());
  const TimedMessages read = ReadSmf(out);
  ASSERT_EQ(read.Messages.size(), 1u);
  EXPECT_EQ(read.Messages[0].Time, std::chrono::milliseconds(10));
  EXPECT_EQ(read.Bytes, (Bytes{0xF2, 1, 2}));
}

// Random bytes, half of them status bytes, so that every rule of the parser comes up.
Bytes RandomBytes(std::uint32_t seed, std::size_t length) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes;
  for (std::size_t i = 0; i < length; ++i) {
    const int b = byte(random);
    if (b == 0x80) {
      for (int n = 0; n < 40; ++n) bytes.push_back(static_cast<std::uint8_t>(random() % 128));
    }
    bytes.push_back(static_cast<std::uint8_t>(b));
  }
  return bytes;
}

// What the messages are, less whether their status came by running status (in the file every
// channel message has its own).
std::vector<std::string> DescribeStored(const std::vector<Parsed>& messages) {
  std::vector<std::string> out;
  for (const Parsed& m : messages) {
    std::string text(KindName(m.Kind));
    for (const std::uint8_t b : m.Bytes) text += " " + std::to_string(b);
    if (m.Continues) text += " ...";
    out.push_back(text);
  }
  return out;
}

std::vector<Parsed> WithRealTime(const std::vector<Parsed>& messages, bool realTime) {
  std::vector<Parsed> kept;
  for (const Parsed& m : messages) {
    if (IsRealTime(m.Status) == realTime) kept.push_back(m);
  }
  return kept;
}

TEST(SmfWriter, TheReaderGivesBackTheSameMessagesAtTheirTicksForRandomStreams) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Bytes input = RandomBytes(seed, 4000);
    const std::size_t cap = seed % 2 == 0 ? 16 : Parser::kDefaultSysExCap;
    Bytes file = SmfHeader(0);
    SmfTrackWriter track;
    track.AppendTempo(file);
    std::vector<Parsed> sent;
    std::vector<std::uint64_t> ticks;
    std::mt19937 random(seed);
    std::uint64_t tick = 0;
    const auto write = [&](const Message& message) {
      sent.push_back(testing::Keep(message));
      ticks.push_back(tick);
      track.AppendMessage(file, tick, message);
    };
    Parser parser(cap);
    for (const std::uint8_t byte : input) {
      // Mostly together, now and then after a pause of up to half a minute.
      tick += random() % 8 == 0 ? random() % 30000 : 0;
      parser.Feed(byte, write);
    }
    parser.Finish(write);
    track.AppendEndOfTrack(file, tick + 5);
    const Bytes length = SmfHeader(static_cast<std::uint32_t>(file.size() - kSmfHeaderLength));
    std::copy(length.begin(), length.end(), file.begin());

    const TimedMessages read = ReadSmf(file);
    ASSERT_EQ(read.Messages.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      ASSERT_EQ(read.Messages[i].Time, std::chrono::milliseconds(ticks[i])) << "message " << i;
    }
    // Played back, the bytes make the same messages. Only a real-time byte right after an
    // incomplete message may come out one place earlier: the event that keeps the incomplete
    // bytes cannot also keep the status byte that cut them off.
    const std::vector<Parsed> played = testing::ParseAll(read.Bytes, cap);
    EXPECT_EQ(DescribeStored(WithRealTime(played, false)),
              DescribeStored(WithRealTime(sent, false)));
    EXPECT_EQ(DescribeStored(WithRealTime(played, true)), DescribeStored(WithRealTime(sent, true)));
  }
}

}  // namespace
}  // namespace varnelodium::midi
