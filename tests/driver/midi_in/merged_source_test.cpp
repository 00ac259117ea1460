#include "driver/midi_in/merged_source.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sstream>

#include "driver/emulation/memory_source.h"
#include "midi/names.h"
#include "midi/parser.h"
#include "monitor/message_sink.h"
#include "monitor/monitor_support.h"

namespace varnelodium {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What one input sends at one moment.
struct Step {
  std::size_t Input;  // 0 is A, 1 is B
  Bytes Sent;
};

// One interleaving of the two inputs. Sources has one character for each byte of Merged, with ?
// for a byte the merge put in itself, so the two must be kept the same length.
struct MergeCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* Name;
  std::vector<Step> Steps;
  Bytes Merged;
  const char* Sources;  // the input of each merged byte: "AAAB..."
  // Given to the merge and to both parsers, so that a long SysEx is measured by the same limit on
  // each side of the comparison.
  std::size_t SysExCap = midi::Parser::kDefaultSysExCap;
};

void PrintTo(const MergeCase& c, std::ostream* out) {
  *out << c.Name;
}

// Byte strings are compared as text so that a failure is readable. Each byte gives two digits and
// a space, also the last: 0x3C becomes "3C ", and the check of the merge's own bytes relies on
// that space.
std::string Hex(const Bytes& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
    text += ' ';
  }
  return text;
}

// One message as the MIDI 1.0 parser reads it: its kind and bytes, which no merge may change,
// and whether it came by running status.
std::string KindAndBytes(const midi::Message& message) {
  return std::string(midi::KindName(message.Kind)) + " " +
         Hex(Bytes(message.Bytes.begin(), message.Bytes.end())) +
         (message.RunningStatus ? "running" : "");
}

// Each input's messages as the parser reads them from that input alone (with the cap of the
// program's own, which the sink has).
std::vector<std::string> AloneMessages(const Bytes& bytes) {
  std::vector<std::string> messages;
  midi::Parser parser;
  const auto add = [&](const midi::Message& message) { messages.push_back(KindAndBytes(message)); };
  parser.Feed(bytes, add);
  parser.Finish(add);
  return messages;
}

// The messages of --format json, as KindAndBytes gives them, by their source ("?" for the
// merge's own bytes, which have none).
std::map<std::string, std::vector<std::string>> MergeJsonBySource(const std::string& text) {
  std::map<std::string, std::vector<std::string>> messages;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json object = nlohmann::json::parse(line);
    const std::string source = object.contains("source") ? object["source"] : "?";
    messages[source].push_back(object["kind"].get<std::string>() + " " +
                               Hex(object["bytes"].get<Bytes>()) +
                               (object.contains("running_status") ? "running" : ""));
  }
  return messages;
}

// The merged stream as it was read, byte by byte, with the source of each byte ("A", "B", "?")
// and the messages --format json makes of it, as the program's own MessageSink writes them.
class MergeReader {
 public:
  explicit MergeReader(MergedSource& merged)
      : merged_(merged), sink_(json_.File(), DumpFormat::Json, {}, midi::NoteNaming::MiddleC4) {
    sink_.SetSources(merged.Sources());
  }
  // Reads what the merge has for `now`; each byte is asked for its source before the sink asks.
  void ReadAll(MonoTime now) {
    std::uint8_t buffer[64];
    for (std::size_t got; (got = merged_.Read(buffer, now)) > 0;) {
      for (std::size_t i = 0; i < got; ++i, ++offset_) {
        Bytes.push_back(buffer[i]);
        const std::size_t input = merged_.Sources()->InputAt(offset_);
        Tags += input < 2 ? merged_.Sources()->Names()[input] : "?";
        sink_.Take(std::span(&buffer[i], 1), std::chrono::microseconds(0), offset_);
      }
    }
  }
  std::map<std::string, std::vector<std::string>> Messages() {
    sink_.Finish(std::chrono::microseconds(0));
    return MergeJsonBySource(json_.Text());
  }

  std::vector<std::uint8_t> Bytes;
  std::string Tags;

 private:
  MergedSource& merged_;
  testing::MemoryStream json_;
  MessageSink sink_;
  std::uint64_t offset_ = 0;
};

// Where in the merged stream a message that relies on running status comes right after a
// real-time byte, or -1: the event-line decoder takes the real-time byte for the status of the
// data bytes that follow it, and loses the message.
long RunningStatusAfterARealTimeByte(const Bytes& merged) {
  midi::Parser parser;
  bool realTimeLast = false;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const std::uint8_t byte = merged[i];
    const bool begins = byte < 0x80 && !parser.MessageOpen() && parser.RunningStatus() != 0;
    if (begins && realTimeLast) return static_cast<long>(i);
    parser.Feed(byte, [](const midi::Message&) {});
    realTimeLast = byte >= 0xF8;
  }
  return -1;
}

class Merge : public ::testing::TestWithParam<MergeCase> {};

// Two live inputs in memory; after each step the merge is read, as the emulation reads it.
TEST_P(Merge, HandsOutWholeMessagesWithTheirSources) {
  const MergeCase& c = GetParam();
  std::vector<MemorySource*> sources;
  std::vector<NamedSource> inputs;
  for (const char* name : {"A", "B"}) {
    auto source = std::make_unique<MemorySource>(
        Bytes{}, MemorySourceOptions{.EndWhenDrained = false, .Live = true});
    sources.push_back(source.get());
    inputs.push_back({std::move(source), name});
  }
  MergedSource merged(std::move(inputs), c.SysExCap);
  Bytes thru;
  merged.PassOnArrivals([&thru](std::span<const std::uint8_t> bytes) {
    thru.insert(thru.end(), bytes.begin(), bytes.end());
  });
  MergeReader reader(merged);
  const MonoTime start{};
  for (std::size_t step = 0; step < c.Steps.size(); ++step) {
    const MonoTime now = start + std::chrono::milliseconds(step + 1);
    sources[c.Steps[step].Input]->Add(c.Steps[step].Sent, now);
    reader.ReadAll(now);
  }
  EXPECT_EQ(Hex(reader.Bytes), Hex(c.Merged));
  EXPECT_EQ(reader.Tags, c.Sources);

  // Read by the MIDI 1.0 parser, the merged stream, ended, holds each input's messages as the
  // input alone gives them, running status too; the merge's own bytes are strays or undefined,
  // which mean nothing.
  merged.Finish(0);
  merged.Finish(1);
  reader.ReadAll(start + std::chrono::milliseconds(c.Steps.size() + 1));
  std::map<std::string, std::vector<std::string>> messages = reader.Messages();
  Bytes sentByAll;
  for (const std::size_t input : {0u, 1u}) {
    Bytes sent;
    for (const Step& step : c.Steps) {
      if (step.Input == input) sent.insert(sent.end(), step.Sent.begin(), step.Sent.end());
    }
    EXPECT_EQ(messages[input == 0 ? "A" : "B"], AloneMessages(sent))
        << "input " << input << " in " << Hex(reader.Bytes);
    sentByAll.insert(sentByAll.end(), sent.begin(), sent.end());
  }
  for (const std::string& own : messages["?"]) {
    EXPECT_TRUE(own == "stray F7 " || own == "undefined F5 ") << own;
  }
  // The event lines read each message too.
  EXPECT_EQ(RunningStatusAfterARealTimeByte(reader.Bytes), -1) << Hex(reader.Bytes);
  // Thru gets the inputs' bytes and none of the merge's own: no more than they sent, with a
  // status back where the other input's message came between.
  EXPECT_LE(thru.size(), reader.Bytes.size()) << Hex(thru);
  EXPECT_GE(thru.size(), sentByAll.size()) << Hex(thru);
}

INSTANTIATE_TEST_SUITE_P(
    Interleavings, Merge,
    ::testing::Values(
        MergeCase{"AMessageIsNeverSplit",
                  {{0, {0x90, 0x3C}}, {1, {0x91, 0x30, 0x10}}, {0, {0x40}}},
                  {0x91, 0x30, 0x10, 0x90, 0x3C, 0x40},
                  "BBBAAA"},
        MergeCase{"RunningStatusOfOneInputIsKept",
                  {{0, {0x90, 0x3C, 0x40}}, {0, {0x3E, 0x40}}},
                  {0x90, 0x3C, 0x40, 0x3E, 0x40},
                  "AAAAA"},
        MergeCase{"RunningStatusIsExpandedAfterAnotherInputsStatus",
                  {{0, {0x90, 0x3C, 0x40}},
                   {1, {0x91, 0x30, 0x10}},
                   {0, {0x3E, 0x40}},
                   {1, {0x32, 0x10}}},
                  {0x90, 0x3C, 0x40, 0x91, 0x30, 0x10, 0x90, 0x3E, 0x40, 0x91, 0x32, 0x10},
                  "AAABBBAAABBB"},
        MergeCase{"TheSameStatusNeedsNoExpansion",
                  {{0, {0x90, 0x3C, 0x40}}, {1, {0x90, 0x30, 0x10}}, {0, {0x3E, 0x40}}},
                  {0x90, 0x3C, 0x40, 0x90, 0x30, 0x10, 0x3E, 0x40},
                  "AAABBBAA"},
        // After a real-time byte the status goes back in front of a message that relies on
        // running status, as a virtual port sends it: the event lines would take the real-time
        // byte for its status.
        MergeCase{"RealTimeOfAnotherInputPutsTheStatusBack",
                  {{0, {0x90, 0x3C, 0x40}}, {1, {0xF8}}, {0, {0x3E, 0x40}}},
                  {0x90, 0x3C, 0x40, 0xF8, 0x90, 0x3E, 0x40},
                  "AAABAAA"},
        MergeCase{"RealTimeOfItsOwnInputPutsTheStatusBack",
                  {{0, {0x90, 0x3C, 0x40, 0xFE, 0x3E, 0x40}}, {1, {0xC1, 0x05}}, {0, {0x3F, 0x40}}},
                  {0x90, 0x3C, 0x40, 0xFE, 0x90, 0x3E, 0x40, 0xC1, 0x05, 0x90, 0x3F, 0x40},
                  "AAAAAAABBAAA"},
        MergeCase{
            "ClockOnBothInputsBetweenRunningStatus",
            {{0, {0x90, 0x3C, 0x40}},
             {1, {0x99, 0x24, 0x7F}},
             {0, {0xF8}},
             {1, {0x26, 0x7F}},
             {1, {0xF8}},
             {0, {0x3E, 0x40}}},
            {0x90, 0x3C, 0x40, 0x99, 0x24, 0x7F, 0xF8, 0x99, 0x26, 0x7F, 0xF8, 0x90, 0x3E, 0x40},
            "AAABBBABBBBAAA"},
        MergeCase{"SystemCommonOfAnotherInputEndsTheMergedRunningStatus",
                  {{0, {0x90, 0x3C, 0x40}}, {1, {0xF3, 0x01}}, {0, {0x3E, 0x40}}},
                  {0x90, 0x3C, 0x40, 0xF3, 0x01, 0x90, 0x3E, 0x40},
                  "AAABBAAA"},
        MergeCase{"RealTimeGoesOutAtOnceInsideAnotherInputsMessage",
                  {{0, {0x90, 0x3C}}, {1, {0xF8}}, {0, {0x40}}},
                  {0xF8, 0x90, 0x3C, 0x40},
                  "BAAA"},
        MergeCase{"RealTimeInsideItsOwnInputsMessageGoesOutFirst",
                  {{0, {0x90, 0x3C, 0xF8}}, {0, {0x40}}},
                  {0xF8, 0x90, 0x3C, 0x40},
                  "AAAA"},
        MergeCase{"ASysExIsWhole",
                  {{0, {0xF0, 0x41, 0x10}}, {1, {0x90, 0x3C, 0x40}}, {0, {0x42, 0xF7}}},
                  {0x90, 0x3C, 0x40, 0xF0, 0x41, 0x10, 0x42, 0xF7},
                  "BBBAAAAA"},
        MergeCase{"AfterASysExTheStatusIsGivenAgain",
                  {{0, {0x90, 0x3C, 0x40}}, {1, {0xF0, 0x7E, 0xF7}}, {0, {0x3E, 0x40}}},
                  {0x90, 0x3C, 0x40, 0xF0, 0x7E, 0xF7, 0x90, 0x3E, 0x40},
                  "AAABBBAAA"},
        MergeCase{"ACutShortMessageGoesOutAsItCame",
                  {{0, {0x90, 0x3C}}, {1, {0xC0, 0x05}}, {0, {0x80, 0x3C, 0x00}}},
                  {0xC0, 0x05, 0x90, 0x3C, 0x80, 0x3C, 0x00},
                  "BBAAAAA"},
        // A SysEx longer than the cap goes out in pieces; the other input waits until its end.
        MergeCase{"TheOtherInputWaitsForTheEndOfALongSysEx",
                  {{0, {0xF0, 0x01, 0x02, 0x03, 0x04}}, {1, {0x90, 0x3C, 0x40}}, {0, {0x05, 0xF7}}},
                  {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7, 0x90, 0x3C, 0x40},
                  "AAAAAAABBB",
                  4},
        // A data byte that no status claims on its own input (a stray) stays one: a stray end of
        // exclusive goes in front of it where another input's running status would claim it.
        MergeCase{"AStrayAfterAnotherInputsNoteOn",
                  {{0, {0x90, 0x3C, 0x40}}, {1, {0x55}}, {0, {0x3E, 0x40}}},
                  {0x90, 0x3C, 0x40, 0xF7, 0x55, 0x90, 0x3E, 0x40},
                  "AAA?BAAA"},
        MergeCase{"AStrayAfterAnotherInputsSysEx",
                  {{0, {0xF0, 0x41, 0xF7}}, {1, {0x55}}},
                  {0xF0, 0x41, 0xF7, 0x55},
                  "AAAB"},
        MergeCase{"AStrayAtTheStart",
                  {{1, {0x55}}, {0, {0x90, 0x3C, 0x40}}},
                  {0x55, 0x90, 0x3C, 0x40},
                  "BAAA"},
        MergeCase{"AStrayAfterARealTimeByte", {{0, {0xF8}}, {1, {0x55}}}, {0xF8, 0x55}, "AB"},
        MergeCase{"AStrayAfterARealTimeByteAfterANoteOn",
                  {{0, {0x90, 0x3C, 0x40}}, {0, {0xF8}}, {1, {0x55, 0x56}}},
                  {0x90, 0x3C, 0x40, 0xF8, 0xF7, 0x55, 0x56},
                  "AAAA?BB"},
        MergeCase{"AStrayInsideAnotherInputsMessage",
                  {{0, {0x90, 0x3C}}, {1, {0x55}}, {0, {0x40}}},
                  {0x55, 0x90, 0x3C, 0x40},
                  "BAAA"},
        // A data byte left over: the running-status message it began was cut short on its input.
        MergeCase{"ALeftOverDataByteThenAStrayOfAnother",
                  {{0, {0x90, 0x3C, 0x40, 0x3E}}, {0, {0x80}}, {1, {0x55}}, {0, {0x3C, 0x00}}},
                  {0x90, 0x3C, 0x40, 0x3E, 0xF7, 0x55, 0x80, 0x3C, 0x00},
                  "AAAA?BAAA"},
        MergeCase{"ALeftOverDataByteThenAnotherInputsRunningStatus",
                  {{0, {0x90, 0x3C, 0x40, 0x3E}},
                   {1, {0x90, 0x30, 0x10}},
                   {0, {0x80}},
                   {1, {0x32, 0x10}},
                   {0, {0x3C, 0x00}}},
                  {0x90, 0x3C, 0x40, 0x90, 0x30, 0x10, 0x3E, 0x90, 0x32, 0x10, 0x80, 0x3C, 0x00},
                  "AAABBBABBBAAA"},
        MergeCase{"ACutShortMessageThenAStrayOfAnother",
                  {{0, {0x90, 0x3C}}, {0, {0xC0}}, {1, {0x55}}, {0, {0x05}}},
                  {0x90, 0x3C, 0xF7, 0x55, 0xC0, 0x05},
                  "AA?BAA"},
        // A SysEx cut short stays incomplete: neither a stray data byte nor a stray end of
        // exclusive of another input may join or end it; an undefined status ends it first.
        MergeCase{"ACutShortSysExThenAStrayOfAnother",
                  {{0, {0xF0, 0x41}}, {0, {0x90}}, {1, {0x55}}, {0, {0x3C, 0x40}}},
                  {0xF0, 0x41, 0xF5, 0x55, 0x90, 0x3C, 0x40},
                  "AA?BAAA"},
        MergeCase{"ACutShortSysExThenAStrayEndOfExclusiveOfAnother",
                  {{0, {0xF0, 0x41}}, {0, {0x90}}, {1, {0xF7}}, {0, {0x3C, 0x40}}},
                  {0xF0, 0x41, 0xF5, 0xF7, 0x90, 0x3C, 0x40},
                  "AA?BAAA"}),
    [](const auto& p) { return std::string(p.param.Name); });

// Two live inputs in memory, "A" and "B", merged, with what goes to thru.
struct MergeRig {
  explicit MergeRig(std::size_t sysExCap = midi::Parser::kDefaultSysExCap) {
    std::vector<NamedSource> inputs;
    for (const char* name : {"A", "B"}) {
      auto source = std::make_unique<MemorySource>(
          Bytes{}, MemorySourceOptions{.EndWhenDrained = false, .Live = true});
      Sources.push_back(source.get());
      inputs.push_back({std::move(source), name});
    }
    Merged = std::make_unique<MergedSource>(std::move(inputs), sysExCap);
    Merged->PassOnArrivals([this](std::span<const std::uint8_t> bytes) {
      Thru.insert(Thru.end(), bytes.begin(), bytes.end());
    });
    Reader = std::make_unique<MergeReader>(*Merged);
  }
  // Input `input` sends `bytes` at `at`, and the merge is read then.
  void Send(std::size_t input, const Bytes& bytes, MonoTime at) {
    Sources[input]->Add(bytes, at);
    Reader->ReadAll(at);
  }

  std::vector<MemorySource*> Sources;
  std::unique_ptr<MergedSource> Merged;
  std::unique_ptr<MergeReader> Reader;
  Bytes Thru;
};

// Port-shaped traffic: channel messages in runs of one status with running status, real-time
// bytes between messages and at times inside one, short SysEx messages, song positions.
Bytes MergeTraffic(std::uint32_t seed, int channel, std::size_t size) {
  std::uint32_t state = seed * 2654435761u + 1;
  const auto pick = [&state](int below) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(below));
  };
  Bytes bytes;
  const auto data = [&]() {
    bytes.push_back(static_cast<std::uint8_t>(pick(128)));
    if (pick(30) == 0) bytes.push_back(0xF8);  // inside a message, as a real cable may have it
  };
  while (bytes.size() < size) {
    switch (pick(6)) {
      case 0:
      case 1:
      case 2: {
        const int status = (pick(2) == 0 ? 0x90 : 0xB0) | (channel + pick(2));
        bytes.push_back(static_cast<std::uint8_t>(status));
        for (int k = pick(5); k >= 0; --k) {
          data();
          data();
        }
        break;
      }
      case 3:
        bytes.push_back(pick(2) == 0 ? 0xF8 : 0xFE);
        break;
      case 4:
        bytes.push_back(0xF0);
        for (int k = pick(10); k > 0; --k) data();
        bytes.push_back(0xF7);
        break;
      default:
        bytes.push_back(0xF2);
        data();
        data();
        break;
    }
  }
  return bytes;
}

// The channel messages of `bytes` as a receiver reads them, without their running status: under
// "A" those of channels 1 to 8 (MergeTraffic's first input), under "B" the others.
std::map<std::string, std::vector<std::string>> ChannelMessagesByInput(const Bytes& bytes) {
  std::map<std::string, std::vector<std::string>> messages;
  midi::Parser parser;
  const auto add = [&](const midi::Message& message) {
    if (!midi::HasChannel(message)) return;
    midi::Message shown = message;
    shown.RunningStatus = false;
    messages[message.Channel < 8 ? "A" : "B"].push_back(KindAndBytes(shown));
  };
  parser.Feed(bytes, add);
  parser.Finish(add);
  return messages;
}

// Two inputs fed at once, in pieces of any size that arrive in any order: every message of each
// comes out as it came, with its running status, readable by the event lines; thru gets their
// bytes and no others.
TEST(MergedSourceTraffic, EveryMessageOfTwoInputsFedAtOnceComesOutAsItCame) {
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    MergeRig rig;
    const Bytes sent[2] = {MergeTraffic(seed, 0, 600), MergeTraffic(seed + 1000, 8, 600)};
    std::size_t at[2] = {0, 0};
    std::uint32_t state = seed;
    MonoTime now{};
    while (at[0] < sent[0].size() || at[1] < sent[1].size()) {
      state = state * 1664525u + 1013904223u;
      const std::size_t input = at[0] == sent[0].size()   ? 1
                                : at[1] == sent[1].size() ? 0
                                                          : (state >> 9) & 1;
      const std::size_t piece =
          std::min<std::size_t>(1 + ((state >> 12) % 9), sent[input].size() - at[input]);
      now += std::chrono::microseconds(300);
      rig.Send(input,
               Bytes(sent[input].begin() + static_cast<std::ptrdiff_t>(at[input]),
                     sent[input].begin() + static_cast<std::ptrdiff_t>(at[input] + piece)),
               now);
      at[input] += piece;
    }
    rig.Merged->Finish(0);
    rig.Merged->Finish(1);
    rig.Reader->ReadAll(now);
    std::map<std::string, std::vector<std::string>> messages = rig.Reader->Messages();
    ASSERT_EQ(messages["A"], AloneMessages(sent[0])) << "seed " << seed;
    ASSERT_EQ(messages["B"], AloneMessages(sent[1])) << "seed " << seed;
    ASSERT_TRUE(messages["?"].empty()) << "seed " << seed;
    ASSERT_EQ(RunningStatusAfterARealTimeByte(rig.Reader->Bytes), -1)
        << "seed " << seed << ": " << Hex(rig.Reader->Bytes);
    // A receiver of thru reads each input's messages as they came, whatever came between.
    const auto passedOn = ChannelMessagesByInput(rig.Thru);
    Bytes both = sent[0];
    both.insert(both.end(), sent[1].begin(), sent[1].end());
    ASSERT_EQ(passedOn, ChannelMessagesByInput(both)) << "seed " << seed;
  }
}

// Thru gets what each input sent, message by message as the merge hands them out, and no byte of
// the merge's own; a status goes back only where another input's message came between two that
// share one by running status, so that a receiver reads each as its input meant it.
TEST(MergedSourceThru, GetsTheInputsBytesWithoutTheMergesOwn) {
  MergeRig rig;
  const MonoTime t{};
  rig.Send(0, {0x90, 0x3C, 0x40}, t);
  rig.Send(1, {0x91, 0x30, 0x10}, t);
  rig.Send(0, {0x3E, 0x40}, t);  // its status goes back in the merged stream
  rig.Send(1, {0xF8}, t);        // real-time: at once
  rig.Send(1, {0x32, 0x10}, t);  // its status goes back after the real-time byte
  rig.Send(1, {0xF6}, t);        // a tune request: B has no running status now
  rig.Send(0, {0x90, 0x3C}, t);  // left open: it goes on whole ...
  rig.Send(1, {0x55}, t);        // ... before this stray, which gets an F7 of the merge's
  rig.Send(0, {0x40, 0xC0, 0x05}, t);
  EXPECT_EQ(Hex(rig.Reader->Bytes),
            Hex({0x90, 0x3C, 0x40, 0x91, 0x30, 0x10, 0x90, 0x3E, 0x40, 0xF8,
                 0x91, 0x32, 0x10, 0xF6, 0x55, 0x90, 0x3C, 0x40, 0xC0, 0x05}));
  EXPECT_EQ(Hex(rig.Thru), Hex({0x90, 0x3C, 0x40, 0x91, 0x30, 0x10, 0x90, 0x3E, 0x40, 0xF8,
                                0x91, 0x32, 0x10, 0xF6, 0x55, 0x90, 0x3C, 0x40, 0xC0, 0x05}));
  rig.Send(1, {0x56}, t);  // after A's note: an F7 of the merge's goes first
  EXPECT_EQ(Hex(Bytes(rig.Reader->Bytes.end() - 2, rig.Reader->Bytes.end())), Hex({0xF7, 0x56}));
  EXPECT_EQ(Hex(Bytes(rig.Thru.end() - 2, rig.Thru.end())), Hex({0x05, 0x56}));
  // The messages whose status went back still came by running status.
  const auto messages = rig.Reader->Messages();
  EXPECT_EQ(messages.at("A")[1], "note_on 90 3E 40 running");
  EXPECT_EQ(messages.at("B")[2], "note_on 91 32 10 running");
}

// A SysEx longer than the cap goes out in pieces while the other input waits; a second after
// the first piece the other is read again, and its next message cuts the SysEx off.
TEST(MergedSourceHold, TheOtherInputWaitsASecondAtMostThenCutsTheLongSysExOff) {
  MergeRig rig(4);
  const MonoTime t{};
  rig.Send(0, {0xF0, 0x01, 0x02, 0x03, 0x04}, t);  // the first piece goes out: the hold begins
  EXPECT_EQ(Hex(rig.Reader->Bytes), Hex({0xF0, 0x01, 0x02, 0x03}));
  rig.Send(1, {0x91, 0x30, 0x10}, t + std::chrono::milliseconds(500));
  EXPECT_EQ(rig.Reader->Bytes.size(), 4u) << "the other input waits";
  EXPECT_EQ(rig.Merged->NextWake(t + std::chrono::milliseconds(500)).Due,
            t + std::chrono::seconds(1));
  EXPECT_EQ(rig.Merged->TakeNotice(), "");
  rig.Reader->ReadAll(t + std::chrono::seconds(1));
  // F5 ends the SysEx as incomplete, F7 ends it for the event lines; both the merge's own.
  EXPECT_EQ(Hex(rig.Reader->Bytes), Hex({0xF0, 0x01, 0x02, 0x03, 0xF5, 0xF7, 0x91, 0x30, 0x10}));
  EXPECT_EQ(rig.Reader->Tags, "AAAA??BBB");
  EXPECT_NE(rig.Merged->TakeNotice().find("MIDI input A: a System Exclusive message held the "
                                          "other inputs for a second"),
            std::string::npos);
  // The rest of the SysEx goes nowhere; what follows it does.
  rig.Send(0, {0x05, 0x06, 0x07, 0x08, 0x09, 0xF8, 0x0A, 0xF7, 0x90, 0x3C, 0x40},
           t + std::chrono::milliseconds(1100));
  rig.Send(1, {0x32, 0x10}, t + std::chrono::milliseconds(1200));
  EXPECT_EQ(Hex(rig.Reader->Bytes), Hex({0xF0, 0x01, 0x02, 0x03, 0xF5, 0xF7, 0x91, 0x30, 0x10, 0xF8,
                                         0x90, 0x3C, 0x40, 0x91, 0x32, 0x10}));
  const auto messages = rig.Reader->Messages();
  EXPECT_EQ(messages.at("A"), (std::vector<std::string>{"incomplete F0 01 02 03 ", "clock F8 ",
                                                        "note_on 90 3C 40 "}));
  EXPECT_EQ(messages.at("B"),
            (std::vector<std::string>{"note_on 91 30 10 ", "note_on 91 32 10 running"}));
  EXPECT_EQ(Hex(rig.Thru), Hex({0xF0, 0x01, 0x02, 0x03, 0x91, 0x30, 0x10, 0xF8, 0x90, 0x3C, 0x40,
                                0x91, 0x32, 0x10}));
}

// While no other input has anything to send, or only real-time bytes, a long SysEx is not cut.
TEST(MergedSourceHold, ALongSysExGoesOnWhileTheOthersHaveNothingButRealTimeBytes) {
  MergeRig rig(4);
  const MonoTime t{};
  rig.Send(0, {0xF0, 0x01, 0x02, 0x03, 0x04}, t);
  rig.Send(1, {0xF8}, t + std::chrono::seconds(2));
  rig.Send(0, {0x05, 0x06, 0x07, 0x08}, t + std::chrono::seconds(3));
  rig.Send(0, {0xF7}, t + std::chrono::seconds(4));
  rig.Send(1, {0x91, 0x30, 0x10}, t + std::chrono::seconds(4));
  EXPECT_EQ(Hex(rig.Reader->Bytes), Hex({0xF0, 0x01, 0x02, 0x03, 0xF8, 0x04, 0x05, 0x06, 0x07, 0x08,
                                         0xF7, 0x91, 0x30, 0x10}));
  EXPECT_EQ(rig.Merged->TakeNotice(), "");
}

// Both inputs end in the middle of a message: A lacks the velocity, B the program number. F8
// passes the held bytes, then A's part goes out before B's.
TEST(MergedSourceEnd, AMessageLeftOpenGoesOutAsItIsWhenItsInputEnds) {
  std::vector<NamedSource> inputs;
  inputs.push_back({std::make_unique<MemorySource>(Bytes{0x90, 0x3C}), "A"});
  inputs.push_back({std::make_unique<MemorySource>(Bytes{0xF8, 0xC1}), "B"});
  MergedSource merged(std::move(inputs));
  Bytes out;
  std::uint8_t buffer[16];
  const MonoTime now{};
  merged.SetRunning(true, now);
  // Several reads may be needed before the end is known; the limit makes a merge that never ends
  // fail instead of hanging.
  for (int pass = 0; pass < 4 && !merged.Ended(); ++pass) {
    const std::size_t got = merged.Read(buffer, now);
    out.insert(out.end(), buffer, buffer + got);
  }
  EXPECT_TRUE(merged.Ended());
  EXPECT_EQ(Hex(out), Hex({0xF8, 0x90, 0x3C, 0xC1}));
}

// Offsets 0 to 4 are A's five bytes and 5 is B's. The answer 2 is one past the last input.
TEST(MergedSourceTags, AnUnknownOrForgottenByteHasNoSource) {
  SourceTags tags({"A", "B"});
  tags.Add(0, 3);
  tags.Add(0, 2);  // joins the run before
  tags.Add(1, 1);
  EXPECT_EQ(tags.InputAt(4), 0u);
  EXPECT_EQ(tags.InputAt(5), 1u);
  EXPECT_EQ(tags.InputAt(6), 2u);  // not yet given out

  SourceTags many({"A", "B"});
  // Alternating inputs keep the one-byte runs from joining, and <= adds one run more than is kept,
  // so just the oldest, offset 0, drops out while offset 1 is still known as B's.
  for (std::size_t run = 0; run <= SourceTags::kMostRuns; ++run) many.Add(run % 2, 1);
  EXPECT_EQ(many.InputAt(0), 2u);  // forgotten: nobody asked in time
  EXPECT_EQ(many.InputAt(1), 1u);
  EXPECT_EQ(many.InputAt(SourceTags::kMostRuns), SourceTags::kMostRuns % 2);
}

struct SplitCase {
  const char* Name;
  const char* Value;
  std::vector<std::string> Inputs;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << c.Name;
}

class InputLists : public ::testing::TestWithParam<SplitCase> {};

TEST_P(InputLists, AreSplitAtTheCommasBetweenInputs) {
  EXPECT_EQ(SplitInputList(GetParam().Value), GetParam().Inputs);
}

// A comma followed by a plain number belongs to an hw name until that has two numbers after its
// card: hw:1,0,2,3 gives hw:1,0,2 and 3. In hw:1,20:0 the second part is not a plain number, so it
// starts a new input. Elsewhere a comma separates, and empty parts are dropped.
INSTANTIATE_TEST_SUITE_P(
    Values, InputLists,
    ::testing::Values(
        SplitCase{"One", "seq:20:0", {"seq:20:0"}},
        SplitCase{"TwoSequencerPorts", "20:0,24:0", {"20:0", "24:0"}},
        SplitCase{"RawPortKeepsItsCommas", "hw:1,0,2", {"hw:1,0,2"}},
        SplitCase{"RawPortThenName", "hw:1,0,seq:Keystation", {"hw:1,0", "seq:Keystation"}},
        SplitCase{"TwoRawPorts", "hw:1,0,0,hw:1,0,1", {"hw:1,0,0", "hw:1,0,1"}},
        SplitCase{"RawCardAloneThenPort", "hw:1,20:0", {"hw:1", "20:0"}},
        SplitCase{"ANumberAfterAFullRawName", "hw:1,0,2,3", {"hw:1,0,2", "3"}},
        SplitCase{"EmptyPartsGo", "demo,,seq", {"demo", "seq"}},
        SplitCase{
            "Paths", "/dev/snd/midiC1D0,/dev/ttyUSB0", {"/dev/snd/midiC1D0", "/dev/ttyUSB0"}}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace varnelodium
