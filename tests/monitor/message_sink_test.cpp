// --dump --format messages|json: the MIDI 1.0 parser's messages of each batch, with the batch's
// time, through the filter, and the message the end cuts off.
#include "monitor/message_sink.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "monitor_support.h"

namespace varnelodium {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::MemoryStream;

std::vector<nlohmann::json> SinkJsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

struct Batch {
  Bytes bytes;
  std::chrono::microseconds time;
};

class MessageSinkTest : public ::testing::Test {
 protected:
  std::string Run(DumpFormat format, const std::vector<Batch>& batches,
                  std::chrono::microseconds end, midi::Filter filter = {},
                  midi::NoteNaming naming = midi::NoteNaming::MiddleC4) {
    MemoryStream out;
    MessageSink sink(out.File(), format, filter, naming);
    for (const Batch& batch : batches) sink.Take(batch.bytes, batch.time);
    sink.Finish(end);
    return out.Text();
  }
};

// A message takes the time of the batch that completes it; one cut off by the end, the end's.
TEST_F(MessageSinkTest, EachMessageHasTheTimeOfTheBatchThatCompletesIt) {
  const std::vector<nlohmann::json> lines = SinkJsonLines(
      Run(DumpFormat::Json,
          {{{0x90, 0x3C}, 1000us}, {{0x40, 0xF8, 0x3E}, 2500us}, {{0x00, 0xB0}, 1234567us}},
          3000000us));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["kind"], "note_on");
  EXPECT_DOUBLE_EQ(lines[0]["time"].get<double>(), 0.0025);
  EXPECT_EQ(lines[0]["bytes"], nlohmann::json({0x90, 0x3C, 0x40}));
  EXPECT_FALSE(lines[0].contains("running_status"));
  EXPECT_EQ(lines[1]["kind"], "clock");
  // Running status across the real-time byte: the status is put in front.
  EXPECT_EQ(lines[2]["kind"], "note_on");
  EXPECT_EQ(lines[2]["running_status"], true);
  EXPECT_EQ(lines[2]["bytes"], nlohmann::json({0x90, 0x3E, 0x00}));
  EXPECT_DOUBLE_EQ(lines[2]["time"].get<double>(), 1.234567);
  EXPECT_EQ(lines[3]["kind"], "incomplete");
  EXPECT_EQ(lines[3]["bytes"], nlohmann::json({0xB0}));
  EXPECT_DOUBLE_EQ(lines[3]["time"].get<double>(), 3.0);
}

TEST_F(MessageSinkTest, TheFilterHidesTheParsersMessages) {
  midi::Filter filter;
  ASSERT_EQ(midi::ParseHide("clock,incomplete", filter), "");
  ASSERT_EQ(midi::ParseChannels("2", filter), "");
  // The note on channel 1 is hidden, that on channel 2 shown, and the clock inside it hidden
  // without cutting it; the cut-off message at the end is hidden too.
  const std::vector<nlohmann::json> lines = SinkJsonLines(
      Run(DumpFormat::Json, {{{0x90, 0x3C, 0x40, 0x91, 0x3C, 0xF8, 0x40, 0xFA, 0x91}, 0us}}, 0us,
          filter));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["channel"], 2);
  EXPECT_EQ(lines[0]["bytes"], nlohmann::json({0x91, 0x3C, 0x40}));
  EXPECT_EQ(lines[1]["kind"], "start");
}

TEST_F(MessageSinkTest, MessagesAreLinesForPeopleWithTheChosenMiddleC) {
  const Bytes bytes = {0x90, 0x3C, 0x40, 0xF8};
  const std::string c4 = Run(DumpFormat::Messages, {{bytes, 21000us}}, 21000us);
  const std::string c3 =
      Run(DumpFormat::Messages, {{bytes, 21000us}}, 21000us, {}, midi::NoteNaming::MiddleC3);
  std::istringstream lines(c4);
  std::string first, second, more;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, more));
  EXPECT_TRUE(first.starts_with("   0.021  note_on")) << first;
  EXPECT_NE(first.find("ch 1"), std::string::npos) << first;
  EXPECT_NE(first.find("C4 (60)"), std::string::npos) << first;
  EXPECT_TRUE(first.ends_with("90 3C 40")) << first;
  EXPECT_TRUE(second.starts_with("   0.021  clock")) << second;
  EXPECT_NE(c3.find("C3 (60)"), std::string::npos) << c3;
}

TEST_F(MessageSinkTest, NothingWrittenForNothingReceived) {
  EXPECT_EQ(Run(DumpFormat::Json, {}, 0us), "");
  EXPECT_EQ(Run(DumpFormat::Messages, {{{}, 0us}}, 0us), "");
}

}  // namespace
}  // namespace varnelodium
