// The built-in demo, read through the source interface on controlled times.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "driver/midi_in/midi_in_test_support.h"
#include "driver/midi_in/open_source.h"

namespace varnelodium::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const MonoTime kDemoStart{std::chrono::hours(2)};
// One pass of the tune at speed 1.
constexpr Duration kLoop = seconds(16);

// What a receiver would make of the stream, by the MIDI message layout: the kinds of status seen
// (channel messages by kind, system messages whole), channels, controllers, and how many channel
// messages came under running status.
struct Census {
  std::set<int> Kinds;
  std::set<int> Channels;
  std::set<int> Controllers;
  int Messages = 0;  // complete channel messages
  int UnderRunningStatus = 0;
};

Census Count(const Bytes& stream) {
  Census census;
  int status = 0;
  int needed = 0;
  int have = 0;
  int first = 0;
  for (const std::uint8_t byte : stream) {
    if (byte >= 0xF8) {  // real time: may come anywhere
      census.Kinds.insert(byte);
    } else if (byte >= 0x80) {
      status = byte;
      have = 0;
      census.Kinds.insert(byte >= 0xF0 ? byte : byte & 0xF0);
      if (byte < 0xF0) census.Channels.insert(byte & 0x0F);
      needed = byte >= 0xF0 ? 0 : ((byte & 0xE0) == 0xC0 ? 1 : 2);
    } else if (needed > 0) {
      if (have == needed) {  // a data byte after a complete message: running status
        have = 0;
        ++census.UnderRunningStatus;
      }
      if (have == 0) first = byte;
      if (++have == needed) {
        ++census.Messages;
        if ((status & 0xF0) == 0xB0) census.Controllers.insert(first);
      }
    }
  }
  return census;
}

// Reads the demo in 10 ms steps over `span`, from `from`.
Bytes Play(MidiSource& source, MonoTime from, Duration span) {
  Bytes got;
  std::uint8_t chunk[256];
  for (MonoTime now = from; now <= from + span; now += milliseconds(10)) {
    while (const std::size_t n = source.Read(chunk, now)) got.insert(got.end(), chunk, chunk + n);
  }
  return got;
}

TEST(DemoSource, ShowsEveryKindOfMessageOnSeveralChannels) {
  const auto source = OpenMidiSource({.Input = "demo"});
  EXPECT_FALSE(source->Live());
  source->SetRunning(true, kDemoStart);
  const Census census = Count(Play(*source, kDemoStart, kLoop));
  for (const int kind : {0x80, 0x90, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0xF7, 0xF8, 0xFA, 0xFC, 0xFE}) {
    EXPECT_TRUE(census.Kinds.contains(kind)) << std::hex << kind;
  }
  EXPECT_GE(census.Channels.size(), 3u);
  for (const int controller : {1, 7, 64}) EXPECT_TRUE(census.Controllers.contains(controller));
  EXPECT_GT(census.UnderRunningStatus, 0);
  EXPECT_GT(census.Messages, census.UnderRunningStatus) << "most messages have their status";
  // A few messages a second: lively, yet readable on the monitor.
  EXPECT_GE(census.Messages, 2 * 16);
  EXPECT_LE(census.Messages, 10 * 16);
}

TEST(DemoSource, LoopsForEverWithTheSameTune) {
  const auto source = MakeDemoSource(1);
  source->SetRunning(true, kDemoStart);
  const Bytes first = Play(*source, kDemoStart, kLoop - milliseconds(10));
  const Bytes second = Play(*source, kDemoStart + kLoop, kLoop - milliseconds(10));
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  EXPECT_FALSE(source->Ended());
  EXPECT_TRUE(source->NextWake(kDemoStart + 2 * kLoop).Due);
}

TEST(DemoSource, PausesOutsideUartModeAndFollowsTheSpeed) {
  const auto source = MakeDemoSource(2);
  EXPECT_TRUE(Play(*source, kDemoStart, seconds(5)).empty());
  EXPECT_FALSE(source->NextWake(kDemoStart).Due);
  source->SetRunning(true, kDemoStart);
  const Bytes doubled = Play(*source, kDemoStart, kLoop / 2 - milliseconds(10));
  const auto normal = MakeDemoSource(1);
  normal->SetRunning(true, kDemoStart);
  EXPECT_EQ(doubled, Play(*normal, kDemoStart, kLoop - milliseconds(20)));
}

// Unpaced, a demo that never ends would only flood the output; it keeps its own pace.
TEST(DemoSource, UnpacedKeepsItsPace) {
  const auto source = MakeDemoSource(0);
  source->SetRunning(true, kDemoStart);
  const auto due = source->NextWake(kDemoStart).Due;
  ASSERT_TRUE(due);
  std::uint8_t chunk[1 << 16];
  EXPECT_LT(source->Read(chunk, kDemoStart), 100u);
}

}  // namespace
}  // namespace varnelodium::testing
