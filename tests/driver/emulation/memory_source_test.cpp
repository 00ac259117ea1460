/*
 * Drives a MemorySource directly with time points passed in by hand, so no clock or interface is
 * involved. The live source hands out bytes as they fall due; the replay source does so only
 * between SetRunning(true) and SetRunning(false).
 */
#include "driver/emulation/memory_source.h"

#include <gtest/gtest.h>

#include <array>

namespace varnelodium {
namespace {

using std::chrono::milliseconds;

TEST(MemorySource, DeliversTimedArrivalsInOrderAndHintsTheNext) {
  MemorySource source({0x01}, {.EndWhenDrained = true, .Live = true});
  const MonoTime t0{std::chrono::hours(1)};
  const std::array<std::uint8_t, 2> second{0x02, 0x03};
  const std::array<std::uint8_t, 1> third{0x04};
  source.Add(second, t0 + milliseconds(10));
  source.Add(third, t0 + milliseconds(20));
  std::array<std::uint8_t, 8> out{};

  EXPECT_EQ(source.NextWake(t0).Due, t0);  // the first byte is there already
  // The buffer has room for all four bytes, but only those due by the given time are handed over:
  // one at t0, two at 15 ms, the last at 20 ms.
  EXPECT_EQ(source.Read(out, t0), 1u);
  EXPECT_EQ(source.NextWake(t0).Due, t0 + milliseconds(10));
  EXPECT_EQ(source.Read(out, t0 + milliseconds(15)), 2u);
  EXPECT_EQ(out[1], 0x03);
  EXPECT_EQ(source.NextWake(t0 + milliseconds(15)).Due, t0 + milliseconds(20));
  EXPECT_FALSE(source.Ended());
  // A short buffer takes what fits and leaves the rest.
  EXPECT_EQ(source.Read(std::span(out.data(), 0), t0 + milliseconds(20)), 0u);
  EXPECT_EQ(source.Read(out, t0 + milliseconds(20)), 1u);
  EXPECT_EQ(out[0], 0x04);
  EXPECT_TRUE(source.Ended());
  EXPECT_EQ(source.NextWake(t0 + milliseconds(20)).Due, std::nullopt);
}

TEST(MemorySource, ReplayDeliversOnlyWhileRunning) {
  MemorySource source({0x90, 0x3C, 0x40}, {.EndWhenDrained = false});
  std::array<std::uint8_t, 2> out{};
  const MonoTime now{};
  EXPECT_EQ(source.Read(out, now), 0u);
  EXPECT_EQ(source.NextWake(now).Due, std::nullopt);
  source.SetRunning(true, now);
  EXPECT_EQ(source.Read(out, now), 2u);
  // Pausing loses nothing: two of the three bytes were read, so 0x40 stays queued and is withheld.
  source.SetRunning(false, now);
  EXPECT_EQ(source.Read(out, now), 0u);
  EXPECT_EQ(source.Remaining(), 1u);
  EXPECT_FALSE(source.Ended());
}

}  // namespace
}  // namespace varnelodium
