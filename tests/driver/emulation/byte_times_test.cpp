// The input's own times of the bytes of a replay: each byte's time and the bytes after it of the
// same time, asked in any order within what is kept, and nothing for bytes forgotten or not given
// out yet.
#include "driver/emulation/byte_times.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnelodium {
namespace {

using namespace std::chrono_literals;

std::string DescribeTimeRun(const std::optional<ByteTimes::Run>& run) {
  if (!run) return "none";
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(run->Time).count()) +
         " ms, " + std::to_string(run->Count);
}

TEST(ByteTimes, EachByteHasTheTimeOfItsRunAndRunsOfOneTimeJoin) {
  ByteTimes times;
  times.Add(0ms, 3);
  times.Add(0ms, 2);  // the same time: one run of 5
  times.Add(10ms, 0);
  times.Add(250ms, 1);
  times.Add(1500ms, 4);
  const std::vector<std::pair<std::uint64_t, std::string>> asked = {
      {0, "0 ms, 5"},    {4, "0 ms, 1"}, {5, "250 ms, 1"}, {9, "1500 ms, 1"},
      {6, "1500 ms, 4"}, {1, "0 ms, 4"}, {10, "none"},     {5, "250 ms, 1"},
  };
  for (const auto& [offset, expected] : asked) {
    EXPECT_EQ(DescribeTimeRun(times.At(offset)), expected) << offset;
  }
}

TEST(ByteTimes, TheOldestRunsAreForgottenBeyondTheMost) {
  ByteTimes times;
  const std::uint64_t runs = ByteTimes::kMostRuns + 10;
  for (std::uint64_t i = 0; i < runs; ++i) times.Add(std::chrono::milliseconds(i), 2);
  EXPECT_EQ(DescribeTimeRun(times.At(0)), "none");
  EXPECT_EQ(DescribeTimeRun(times.At(19)), "none");
  EXPECT_EQ(DescribeTimeRun(times.At(20)), "10 ms, 2");
  EXPECT_EQ(DescribeTimeRun(times.At(2 * runs - 1)), std::to_string(runs - 1) + " ms, 1");
  // Far back again after the newest, and a little on from there.
  EXPECT_EQ(DescribeTimeRun(times.At(41)), "20 ms, 1");
  EXPECT_EQ(DescribeTimeRun(times.At(80)), "40 ms, 2");
}

}  // namespace
}  // namespace varnelodium
