/*
 * Drives MergedSource with two scripted inputs and checks that their messages are interleaved
 * without being mixed. Each table row adds bytes to one input at a time and drains the merge after
 * every step, comparing the bytes and the input each came from. The whole stream is then parsed
 * again, and each input's messages must equal what the parser makes of that input alone, so the
 * expected bytes are checked for meaning too. Further tests cover inputs that end by themselves,
 * the limited memory of SourceTags and the splitting of a list of inputs.
 */
#include "driver/midi_in/merged_source.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "driver/emulation/memory_source.h"
#include "midi/names.h"
#include "midi/parser.h"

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

// One message as the MIDI 1.0 parser reads it: its kind and bytes, which no merge may change.
std::string KindAndBytes(const midi::Message& message) {
  return std::string(midi::KindName(message.Kind)) + " " +
         Hex(Bytes(message.Bytes.begin(), message.Bytes.end()));
}

// Each input's messages as the parser reads them from that input alone.
std::vector<std::string> AloneMessages(const Bytes& bytes, std::size_t sysExCap) {
  std::vector<std::string> messages;
  midi::Parser parser(sysExCap);
  const auto add = [&](const midi::Message& message) { messages.push_back(KindAndBytes(message)); };
  parser.Feed(bytes, add);
  // Finish hands over a message still open at the end, so one cut short is compared too.
  parser.Finish(add);
  return messages;
}

// The messages the parser reads from the merged stream, by the input of their first byte ("?"
// for the merge's own bytes).
std::map<std::string, std::vector<std::string>> MergedMessages(const Bytes& bytes,
                                                               const std::string& tags,
                                                               std::size_t sysExCap) {
  std::map<std::string, std::vector<std::string>> messages;
  midi::Parser parser(sysExCap);
  std::string openSource;  // of the message that is open
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::string here(1, tags[i]);
    // Read before Feed, which may close the message. One byte can deliver two messages: in F0 41
    // F5, the F5 first ends the SysEx, which belongs to the input of F0, and is then a message
    // itself, with its own tag.
    bool open = parser.MessageOpen();
    parser.Feed(bytes[i], [&](const midi::Message& message) {
      // A real-time byte inside an open message belongs to whoever sent it and leaves that message
      // open. A message marked Continues is only a piece of a longer one, so the owner is kept for
      // the rest.
      const bool earlier = open && !midi::IsRealTime(message.Status);
      if (earlier && !message.Continues) open = false;
      messages[earlier ? openSource : here].push_back(KindAndBytes(message));
    });
    // Either no message was open before, or the earlier one ended at this byte: this byte began
    // the open one and names its owner. In 90 3C C0 the C0 cuts the note short and starts a new
    // message in one step.
    if (parser.MessageOpen() && !open) openSource = here;
  }
  parser.Finish(
      [&](const midi::Message& message) { messages[openSource].push_back(KindAndBytes(message)); });
  return messages;
}

class Merge : public ::testing::TestWithParam<MergeCase> {};

// Two live inputs in memory; after each step the merge is read, as the emulation reads it.
TEST_P(Merge, HandsOutWholeMessagesWithTheirSources) {
  const MergeCase& c = GetParam();
  // The merge takes the sources over below; these plain pointers serve to add bytes later and are
  // usable only while it lives.
  std::vector<MemorySource*> sources;
  std::vector<NamedSource> inputs;
  for (const char* name : {"A", "B"}) {
    // An empty source must not count as ended: a message divided between two steps would otherwise
    // be released before its rest arrives.
    auto source = std::make_unique<MemorySource>(
        Bytes{}, MemorySourceOptions{.EndWhenDrained = false, .Live = true});
    sources.push_back(source.get());
    inputs.push_back({std::move(source), name});
  }
  MergedSource merged(std::move(inputs), c.SysExCap);
  const MonoTime start{};
  Bytes out;
  std::uint8_t buffer[64];
  std::string tags;
  std::uint64_t offset = 0;
  for (std::size_t step = 0; step < c.Steps.size(); ++step) {
    const MonoTime now = start + std::chrono::milliseconds(step + 1);
    sources[c.Steps[step].Input]->Add(c.Steps[step].Sent, now);
    // Drained until nothing comes, so whatever is still held waits for a later step. In
    // AMessageIsNeverSplit the first step yields nothing, the second B's three bytes, and the
    // third all of A's.
    for (std::size_t got; (got = merged.Read(buffer, now)) > 0;) {
      for (std::size_t i = 0; i < got; ++i, ++offset) {
        out.push_back(buffer[i]);
        // The offset runs over the whole stream, not over one read. InputAt gives 2, the number of
        // inputs, for a byte that came from neither.
        const std::size_t input = merged.Sources()->InputAt(offset);
        tags += input < 2 ? merged.Sources()->Names()[input] : "?";
      }
    }
  }
  EXPECT_EQ(Hex(out), Hex(c.Merged));
  EXPECT_EQ(tags, c.Sources);

  // Read by the MIDI 1.0 parser, the merged stream, ended, holds each input's messages as the
  // input alone gives them; the merge's own bytes are strays or undefined, which mean nothing.
  const MonoTime end = start + std::chrono::milliseconds(c.Steps.size() + 1);
  // Ending the inputs releases what is still held. It comes after the exact comparison, so Merged
  // does not list such bytes.
  merged.Finish(0);
  merged.Finish(1);
  for (std::size_t got; (got = merged.Read(buffer, end)) > 0;) {
    for (std::size_t i = 0; i < got; ++i, ++offset) {
      out.push_back(buffer[i]);
      const std::size_t input = merged.Sources()->InputAt(offset);
      tags += input < 2 ? merged.Sources()->Names()[input] : "?";
    }
  }
  std::map<std::string, std::vector<std::string>> messages = MergedMessages(out, tags, c.SysExCap);
  for (const std::size_t input : {0u, 1u}) {
    Bytes sent;
    for (const Step& step : c.Steps) {
      if (step.Input == input) sent.insert(sent.end(), step.Sent.begin(), step.Sent.end());
    }
    EXPECT_EQ(messages[input == 0 ? "A" : "B"], AloneMessages(sent, c.SysExCap))
        << "input " << input << " in " << Hex(out);
  }
  for (const std::string& own : messages["?"]) {
    // Either byte ends running status without adding to a message. An F7 reported as a stray shows
    // that it did not complete an input's SysEx.
    EXPECT_TRUE(own == "stray F7 " || own == "undefined F5 ") << own;
  }
}

// The expected bytes follow from what a receiver would do. When A's 3E 40 comes after B's 91 30
// 10, it would be read as a note on B's channel, so 90 goes in front. After F7 or a SysEx no
// running status is left: one F7 is enough for the strays 55 56, and a stray right after a
// complete SysEx needs none. F8 goes ahead of a held 90 3C because nothing of that message has
// gone out yet.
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
        MergeCase{"RealTimeOfAnotherInputLeavesRunningStatus",
                  {{0, {0x90, 0x3C, 0x40}}, {1, {0xF8}}, {0, {0x3E, 0x40}}},
                  {0x90, 0x3C, 0x40, 0xF8, 0x3E, 0x40},
                  "AAABAA"},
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
