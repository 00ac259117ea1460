/*
 * Checks how the MIDI parser cuts a byte stream into messages, what it reports about its state
 * between bytes, and that no byte is lost or reordered. Table cases pair an input with the
 * messages it should give; both lists are turned into text lines and compared as strings. The
 * later tests drive a parser directly: bytes go in through Feed, messages come out through a
 * callback, and Finish delivers whatever is still unfinished. A parser carries its running status
 * and open message from one Feed to the next, so results depend on the order of calls, and Finish
 * has to come before a test judges the whole list. The random test has no fixed answers and checks
 * rules that hold for whatever bytes come.
 */
#include "midi/parser.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "midi_support.h"

namespace varnelodium::midi {
namespace {

using K = MessageKind;
using testing::ParseAll;
using testing::Parsed;

// What a test expects of one delivered message.
struct Expected {
  MessageKind Kind;
  // Holds the message as delivered, not as sent: under running status the parser puts the status
  // byte back in front. The input 90 3C 40 3E 41 therefore gives 90 3C 40 and then 90 3E 41.
  std::vector<std::uint8_t> Bytes;
  // True when the status byte in Bytes was supplied by running status and did not stand in the
  // input at that place. An Incomplete message can have it too, as in 90 3C 40 3E cut off by the
  // end.
  bool RunningStatus = false;
  // True for a SysEx piece with more to follow; the closing piece leaves it false. The cases fill
  // this struct by position, so setting it means writing out RunningStatus as well.
  bool Continues = false;
};

// Each byte becomes two digits and a space, so 90 3C gives "90 3C " with a trailing space, which
// Describe relies on to set off its closing bracket.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    // Room for two digits, the space and the terminating null, which is exactly what one byte
    // needs.
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X ", byte);
    text += digits;
  }
  return text;
}

// One line a message, for comparing whole lists with readable failures.
std::string Describe(MessageKind kind, const std::vector<std::uint8_t>& bytes, bool runningStatus,
                     bool continues) {
  // Both flags are part of the text, so a message with the right bytes but a wrong flag still
  // makes the comparison fail. The bytes 90 3E 41 under running status read as "[ 90 3E 41 ]
  // running_status" after the name of the kind.
  return std::string(KindName(kind)) + " [ " + Hex(bytes) + "]" +
         (runningStatus ? " running_status" : "") + (continues ? " continues" : "");
}

// This overload and the one for Expected must go through the same four-argument Describe: the
// tests compare their results as strings, so a difference in format would look like a parser
// failure.
std::vector<std::string> Describe(const std::vector<Parsed>& messages) {
  std::vector<std::string> lines;
  for (const Parsed& m : messages) {
    lines.push_back(Describe(m.Kind, m.Bytes, m.RunningStatus, m.Continues));
  }
  return lines;
}

std::vector<std::string> Describe(const std::vector<Expected>& messages) {
  std::vector<std::string> lines;
  for (const Expected& m : messages) {
    lines.push_back(Describe(m.Kind, m.Bytes, m.RunningStatus, m.Continues));
  }
  return lines;
}

// The cases are brace-initialized by position, so a new field belongs at the end and needs a
// default, or every case in the table has to change.
struct StreamCase {
  // Becomes the last part of the test's name, so it must be unique within the table and made of
  // letters, digits and underscores, as GoogleTest demands.
  const char* Name;
  std::vector<std::uint8_t> Input;
  std::vector<Expected> Messages;
  // Largest number of bytes in one delivered SysEx piece, counting F0 and F7. Only the cases about
  // long SysEx set it, to 4, so that a few bytes are enough to cross it.
  std::size_t SysExCap = Parser::kDefaultSysExCap;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StreamCase. Without it a failure would print the struct as raw memory.
void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.Name;
}

class ParserStream : public ::testing::TestWithParam<StreamCase> {};

// Each stream is parsed from a fresh parser, with the input ending after it.
TEST_P(ParserStream, DeliversExactlyTheseMessages) {
  // Comparing text lines needs no equality between the delivered and the expected type, and a
  // failure shows the differing messages side by side.
  EXPECT_EQ(Describe(ParseAll(GetParam().Input, GetParam().SysExCap)),
            Describe(GetParam().Messages));
}

// The cap cases differ by one byte. With a cap of 4, F0 01 02 F7 just fits and is one message,
// while F0 01 02 03 F7 fills a piece before its end is seen, so that piece continues and F7
// follows alone. Once pieces have gone out, a cut makes only the bytes since the last piece
// Incomplete: 04 05 in LongSysExCutShort. An F7 outside a SysEx ends an open message, is itself
// Stray, and cancels running status, which is why the 40 after it is Stray too.
INSTANTIATE_TEST_SUITE_P(
    Parser, ParserStream,
    ::testing::Values(
        // Channel messages and running status.
        StreamCase{"NoteOn", {0x90, 0x3C, 0x40}, {{K::NoteOn, {0x90, 0x3C, 0x40}}}},
        StreamCase{"EveryChannelKind",
                   {0x81, 0x3C, 0x00, 0xA2, 0x3C, 0x10, 0xB3, 0x40, 0x7F, 0xC4, 0x05, 0xD5, 0x20,
                    0xEF, 0x00, 0x40},
                   {{K::NoteOff, {0x81, 0x3C, 0x00}},
                    {K::PolyPressure, {0xA2, 0x3C, 0x10}},
                    {K::ControlChange, {0xB3, 0x40, 0x7F}},
                    {K::ProgramChange, {0xC4, 0x05}},
                    {K::ChannelPressure, {0xD5, 0x20}},
                    {K::PitchBend, {0xEF, 0x00, 0x40}}}},
        StreamCase{"RunningStatus",
                   {0x90, 0x3C, 0x40, 0x3E, 0x41, 0x40, 0x00},
                   {{K::NoteOn, {0x90, 0x3C, 0x40}},
                    {K::NoteOn, {0x90, 0x3E, 0x41}, true},
                    {K::NoteOn, {0x90, 0x40, 0x00}, true}}},
        StreamCase{"RunningStatusOfOneDataByte",
                   {0xC0, 0x05, 0x06, 0x07},
                   {{K::ProgramChange, {0xC0, 0x05}},
                    {K::ProgramChange, {0xC0, 0x06}, true},
                    {K::ProgramChange, {0xC0, 0x07}, true}}},
        StreamCase{"NewChannelStatusReplacesRunningStatus",
                   {0x90, 0x3C, 0x40, 0xB0, 0x07, 0x64, 0x0A, 0x40},
                   {{K::NoteOn, {0x90, 0x3C, 0x40}},
                    {K::ControlChange, {0xB0, 0x07, 0x64}},
                    {K::ControlChange, {0xB0, 0x0A, 0x40}, true}}},
        // Real-time bytes anywhere.
        StreamCase{
            "RealTimeInsideANoteOn",
            {0x90, 0xF8, 0x3C, 0xFE, 0x40},
            {{K::Clock, {0xF8}}, {K::ActiveSensing, {0xFE}}, {K::NoteOn, {0x90, 0x3C, 0x40}}}},
        StreamCase{"RunningStatusAcrossRealTime",
                   {0x90, 0x3C, 0x40, 0xF8, 0xFA, 0x3E, 0xFC, 0x41},
                   {{K::NoteOn, {0x90, 0x3C, 0x40}},
                    {K::Clock, {0xF8}},
                    {K::Start, {0xFA}},
                    {K::Stop, {0xFC}},
                    {K::NoteOn, {0x90, 0x3E, 0x41}, true}}},
        StreamCase{"RealTimeInsideASysEx",
                   {0xF0, 0x41, 0xF8, 0x10, 0xFF, 0xF7},
                   {{K::Clock, {0xF8}}, {K::Reset, {0xFF}}, {K::SysEx, {0xF0, 0x41, 0x10, 0xF7}}}},
        StreamCase{"RealTimeInsideASystemCommon",
                   {0xF2, 0x10, 0xFB, 0x00},
                   {{K::Continue, {0xFB}}, {K::SongPosition, {0xF2, 0x10, 0x00}}}},
        StreamCase{"EveryRealTimeKind",
                   {0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF},
                   {{K::Clock, {0xF8}},
                    {K::Undefined, {0xF9}},
                    {K::Start, {0xFA}},
                    {K::Continue, {0xFB}},
                    {K::Stop, {0xFC}},
                    {K::Undefined, {0xFD}},
                    {K::ActiveSensing, {0xFE}},
                    {K::Reset, {0xFF}}}},
        StreamCase{"UndefinedRealTimeInsideAMessageKeepsIt",
                   {0x90, 0x3C, 0xF9, 0x40, 0xFD, 0x3E, 0x41},
                   {{K::Undefined, {0xF9}},
                    {K::NoteOn, {0x90, 0x3C, 0x40}},
                    {K::Undefined, {0xFD}},
                    {K::NoteOn, {0x90, 0x3E, 0x41}, true}}},
        // System common messages, and how they cancel running status.
        StreamCase{"SystemCommonKinds",
                   {0xF1, 0x25, 0xF2, 0x10, 0x02, 0xF3, 0x07, 0xF6},
                   {{K::MtcQuarterFrame, {0xF1, 0x25}},
                    {K::SongPosition, {0xF2, 0x10, 0x02}},
                    {K::SongSelect, {0xF3, 0x07}},
                    {K::TuneRequest, {0xF6}}}},
        StreamCase{"SystemCommonCancelsRunningStatus",
                   {0x90, 0x3C, 0x40, 0xF1, 0x20, 0x3C, 0x40},
                   {{K::NoteOn, {0x90, 0x3C, 0x40}},
                    {K::MtcQuarterFrame, {0xF1, 0x20}},
                    {K::Stray, {0x3C}},
                    {K::Stray, {0x40}}}},
        StreamCase{"TuneRequestCancelsRunningStatus",
                   {0x90, 0x3C, 0x40, 0xF6, 0x3C},
                   {{K::NoteOn, {0x90, 0x3C, 0x40}}, {K::TuneRequest, {0xF6}}, {K::Stray, {0x3C}}}},
        StreamCase{
            "SysExCancelsRunningStatus",
            {0x90, 0x3C, 0x40, 0xF0, 0x7E, 0xF7, 0x3C},
            {{K::NoteOn, {0x90, 0x3C, 0x40}}, {K::SysEx, {0xF0, 0x7E, 0xF7}}, {K::Stray, {0x3C}}}},
        StreamCase{"UndefinedCommonCancelsRunningStatus",
                   {0x90, 0x3C, 0x40, 0xF4, 0x3C, 0x90, 0x3C, 0x40, 0xF5, 0x3C},
                   {{K::NoteOn, {0x90, 0x3C, 0x40}},
                    {K::Undefined, {0xF4}},
                    {K::Stray, {0x3C}},
                    {K::NoteOn, {0x90, 0x3C, 0x40}},
                    {K::Undefined, {0xF5}},
                    {K::Stray, {0x3C}}}},
        // Status bytes that cut a message short.
        StreamCase{"StatusEndsAnIncompleteMessage",
                   {0x90, 0x3C, 0x80, 0x3C, 0x40},
                   {{K::Incomplete, {0x90, 0x3C}}, {K::NoteOff, {0x80, 0x3C, 0x40}}}},
        StreamCase{"StatusRightAfterStatus",
                   {0x90, 0xB0, 0x40, 0x00},
                   {{K::Incomplete, {0x90}}, {K::ControlChange, {0xB0, 0x40, 0x00}}}},
        StreamCase{"IncompleteUnderRunningStatus",
                   {0x90, 0x3C, 0x40, 0x3E, 0xB0, 0x07, 0x64},
                   {{K::NoteOn, {0x90, 0x3C, 0x40}},
                    {K::Incomplete, {0x90, 0x3E}, true},
                    {K::ControlChange, {0xB0, 0x07, 0x64}}}},
        StreamCase{"SystemCommonCutShort",
                   {0xF2, 0x10, 0xF3, 0x01},
                   {{K::Incomplete, {0xF2, 0x10}}, {K::SongSelect, {0xF3, 0x01}}}},
        StreamCase{"SysExCutByAChannelStatus",
                   {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x40},
                   {{K::Incomplete, {0xF0, 0x41, 0x10}}, {K::NoteOn, {0x90, 0x3C, 0x40}}}},
        StreamCase{"SysExCutByASystemCommon",
                   {0xF0, 0x41, 0xF2, 0x00, 0x01},
                   {{K::Incomplete, {0xF0, 0x41}}, {K::SongPosition, {0xF2, 0x00, 0x01}}}},
        StreamCase{"SysExCutByAnotherSysEx",
                   {0xF0, 0x41, 0xF0, 0x43, 0xF7},
                   {{K::Incomplete, {0xF0, 0x41}}, {K::SysEx, {0xF0, 0x43, 0xF7}}}},
        StreamCase{"SysExCutByAnUndefinedCommon",
                   {0xF0, 0x41, 0xF5, 0x01},
                   {{K::Incomplete, {0xF0, 0x41}}, {K::Undefined, {0xF5}}, {K::Stray, {0x01}}}},
        StreamCase{"EmptySysEx", {0xF0, 0xF7}, {{K::SysEx, {0xF0, 0xF7}}}},
        // Stray bytes.
        StreamCase{"DataBeforeAnyStatus",
                   {0x3C, 0x40, 0x90, 0x3C, 0x40},
                   {{K::Stray, {0x3C}}, {K::Stray, {0x40}}, {K::NoteOn, {0x90, 0x3C, 0x40}}}},
        StreamCase{
            "EndOfExclusiveWithoutSysEx", {0xF7, 0xF7}, {{K::Stray, {0xF7}}, {K::Stray, {0xF7}}}},
        StreamCase{"EndOfExclusiveInsideANoteOn",
                   {0x90, 0x3C, 0xF7, 0x40},
                   {{K::Incomplete, {0x90, 0x3C}}, {K::Stray, {0xF7}}, {K::Stray, {0x40}}}},
        // Cut off by the end of the input.
        StreamCase{"ChannelMessageCutByTheEnd", {0x90, 0x3C}, {{K::Incomplete, {0x90, 0x3C}}}},
        StreamCase{"RunningStatusCutByTheEnd",
                   {0x90, 0x3C, 0x40, 0x3E},
                   {{K::NoteOn, {0x90, 0x3C, 0x40}}, {K::Incomplete, {0x90, 0x3E}, true}}},
        StreamCase{"SysExCutByTheEnd", {0xF0, 0x41, 0x10}, {{K::Incomplete, {0xF0, 0x41, 0x10}}}},
        StreamCase{"StatusAloneAtTheEnd", {0xF3}, {{K::Incomplete, {0xF3}}}},
        StreamCase{
            "RunningStatusAloneAtTheEnd", {0x90, 0x3C, 0x40}, {{K::NoteOn, {0x90, 0x3C, 0x40}}}},
        // A SysEx longer than the cap (4 here) comes in pieces.
        StreamCase{"LongSysExInPieces",
                   {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7},
                   {{K::SysEx, {0xF0, 0x01, 0x02, 0x03}, false, true},
                    {K::SysEx, {0x04, 0x05, 0x06, 0xF7}}},
                   4},
        StreamCase{"LongSysExEndingAtTheCap",
                   {0xF0, 0x01, 0x02, 0x03, 0xF7},
                   {{K::SysEx, {0xF0, 0x01, 0x02, 0x03}, false, true}, {K::SysEx, {0xF7}}},
                   4},
        StreamCase{"SysExOfExactlyTheCap",
                   {0xF0, 0x01, 0x02, 0xF7},
                   {{K::SysEx, {0xF0, 0x01, 0x02, 0xF7}}},
                   4},
        StreamCase{"LongSysExCutShort",
                   {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF8, 0x05, 0x90, 0x3C, 0x40},
                   {{K::SysEx, {0xF0, 0x01, 0x02, 0x03}, false, true},
                    {K::Clock, {0xF8}},
                    {K::Incomplete, {0x04, 0x05}},
                    {K::NoteOn, {0x90, 0x3C, 0x40}}},
                   4},
        StreamCase{"LongSysExCutByTheEnd",
                   {0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
                   {{K::SysEx, {0xF0, 0x01, 0x02, 0x03}, false, true},
                    {K::SysEx, {0x04, 0x05, 0x06, 0x07}, false, true},
                    {K::Incomplete, {0x08}}},
                   4}),
    [](const auto& p) { return std::string(p.param.Name); });

// The fields beside the kind and the bytes: status, channel, and which messages have a channel.
TEST(Parser, GivesEachMessageItsStatusAndChannel) {
  // The cap of 4 splits the SysEx into F0 01 02 03 and 04 F7, so that the status of a piece not
  // starting with F0 is tested as well. The input ends inside F2 01, which gives the last
  // Incomplete.
  const std::vector<Parsed> messages =
      ParseAll({0x9F, 0x3C, 0x40, 0x3E, 0x41, 0xF8, 0x3C, 0x85, 0x3C, 0xF0, 0x01, 0x02, 0x03, 0x04,
                0xF7, 0x3C, 0xF7, 0xF2, 0x01},
               4);
  struct Want {
    MessageKind Kind;
    // The status the message belongs to, which need not be its first byte: the piece 04 F7 still
    // has F0. A stray data byte belongs to none and has 0, while a stray F7 has its own value.
    std::uint8_t Status;
    // The low four bits of a channel status, so 9F gives 15 and 85 gives 5. It is 0 where there is
    // no channel, which looks the same as the first channel; HasChannel tells the two apart.
    std::uint8_t Channel;
    bool HasChannel;
  };
  // An Incomplete message has a channel or not according to its status: those cut from 9F and 85
  // do, the one cut from F2 does not.
  const std::vector<Want> want = {
      {K::NoteOn, 0x9F, 15, true},     {K::NoteOn, 0x9F, 15, true},    {K::Clock, 0xF8, 0, false},
      {K::Incomplete, 0x9F, 15, true}, {K::Incomplete, 0x85, 5, true}, {K::SysEx, 0xF0, 0, false},
      {K::SysEx, 0xF0, 0, false},      {K::Stray, 0x00, 0, false},     {K::Stray, 0xF7, 0, false},
      {K::Incomplete, 0xF2, 0, false},
  };
  // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
  // number.
  ASSERT_EQ(messages.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i].Kind, want[i].Kind);
    EXPECT_EQ(messages[i].Status, want[i].Status);
    EXPECT_EQ(messages[i].Channel, want[i].Channel);
    EXPECT_EQ(HasChannel(messages[i].View()), want[i].HasChannel);
  }
}

// What a merger of several inputs asks between bytes: is a message open, and which running status
// holds.
TEST(Parser, SaysWhetherAMessageIsOpenAndWhichRunningStatusHolds) {
  Parser parser(4);
  // The messages themselves don't matter here, only what the parser reports after each byte.
  const auto ignore = [](const Message&) {};
  struct Step {
    std::uint8_t Byte;
    // The state after the byte has been fed, not before it.
    bool Open;
    // 0 stands for no running status; no status byte has that value, as they start at 0x80.
    std::uint8_t RunningStatus;
  };
  // Running status holds from the status byte itself, before its message is complete. F8 and FE
  // change neither answer, even between 3E and 41. F0 clears running status at once, and the SysEx
  // stays open at 03, where the first piece of 4 bytes is full, until F7. F6 is complete in one
  // byte, so it never shows as open, yet it cancels the running status C3; the 3C after it is
  // stray and opens nothing.
  const std::vector<Step> steps = {
      {0x90, true, 0x90},  {0x3C, true, 0x90},  {0x40, false, 0x90}, {0x3E, true, 0x90},
      {0xF8, true, 0x90},  {0x41, false, 0x90}, {0xFE, false, 0x90}, {0xF0, true, 0x00},
      {0x01, true, 0x00},  {0x02, true, 0x00},  {0x03, true, 0x00},  {0x04, true, 0x00},
      {0xF7, false, 0x00}, {0xC3, true, 0xC3},  {0x01, false, 0xC3}, {0xF6, false, 0x00},
      {0x3C, false, 0x00}, {0xF3, true, 0x00},  {0x01, false, 0x00},
  };
  EXPECT_FALSE(parser.MessageOpen());
  EXPECT_EQ(parser.RunningStatus(), 0);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    parser.Feed(steps[i].Byte, ignore);
    EXPECT_EQ(parser.MessageOpen(), steps[i].Open);
    EXPECT_EQ(parser.RunningStatus(), steps[i].RunningStatus);
  }
}

TEST(Parser, FinishForgetsRunningStatusAndResetForgetsTheOpenMessage) {
  Parser parser;
  std::vector<Parsed> messages;
  const auto keep = [&](const Message& message) { messages.push_back(testing::Keep(message)); };
  // Leaves no message open but running status 90 in force, which is the state Finish has to clear.
  parser.Feed(std::vector<std::uint8_t>{0x90, 0x3C, 0x40}, keep);
  parser.Finish(keep);
  EXPECT_EQ(parser.RunningStatus(), 0);
  // Had 90 survived Finish, 3C would begin another note and F0 would cut it off as Incomplete. It
  // is expected as Stray instead, and F0 41 then leaves a SysEx open for Reset.
  parser.Feed(std::vector<std::uint8_t>{0x3C, 0xF0, 0x41}, keep);
  parser.Reset();
  EXPECT_FALSE(parser.MessageOpen());
  // Shows that Reset dropped F0 41 without delivering it; if the parser still held those bytes,
  // they would come out here as Incomplete and lengthen the list.
  parser.Finish(keep);
  EXPECT_EQ(Describe(messages),
            Describe(std::vector<Expected>{{K::NoteOn, {0x90, 0x3C, 0x40}}, {K::Stray, {0x3C}}}));
}

// An endless SysEx, F0 41 and zeros, costs no more than the cap: it comes out in pieces of the
// cap, each saying it continues, and the parser holds nothing but the piece it is filling.
TEST(Parser, EndlessSysExComesInPiecesOfTheCap) {
  Parser parser;
  // Zero is a data byte, so it can never end the SysEx. One block of 64 KiB is fed again and
  // again, which spares the test from building the whole stream in memory.
  const std::vector<std::uint8_t> zeros(std::size_t{64} * 1024, 0x00);
  std::size_t pieces = 0;
  std::size_t delivered = 0;
  bool allContinue = true;
  bool allOfTheCap = true;
  // Sums up the pieces instead of storing them. The two flags only ever go from true to false, so
  // one wrong piece anywhere in the stream is enough to fail the test.
  const auto count = [&](const Message& message) {
    ++pieces;
    delivered += message.Bytes.size();
    allContinue = allContinue && message.Kind == K::SysEx && message.Continues;
    allOfTheCap = allOfTheCap && message.Bytes.size() == Parser::kDefaultSysExCap;
  };
  parser.Feed(std::vector<std::uint8_t>{0xF0, 0x41}, count);
  // Counts the F0 and 41 already fed, so the loop below adds exactly eight caps of zeros: 128
  // blocks of 64 KiB for a cap of 1 MiB.
  const std::size_t fed = 2 + 8 * Parser::kDefaultSysExCap;
  for (std::size_t total = 2; total < fed; total += zeros.size()) parser.Feed(zeros, count);
  // 8 MiB and two bytes: eight whole pieces, and two bytes in the ninth.
  EXPECT_EQ(pieces, 8u);
  EXPECT_EQ(delivered, 8 * Parser::kDefaultSysExCap);
  EXPECT_TRUE(allContinue);
  EXPECT_TRUE(allOfTheCap);
  // The last two bytes are held back in an unfinished piece, and the SysEx has had no end.
  EXPECT_TRUE(parser.MessageOpen());
}

// Random bytes, half of them status bytes, so that every rule comes up often.
std::vector<std::uint8_t> RandomStream(std::uint32_t seed, std::size_t length) {
  // A fixed seed gives the same stream on every run with the same standard library, so a failure
  // can be repeated from the seed in its trace.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> data(0, 127);
  std::vector<std::uint8_t> bytes;
  // Length counts draws, not bytes: each draw of 80 adds 40 data bytes, so the stream usually
  // comes out longer than asked.
  for (std::size_t i = 0; i < length; ++i) {
    const int b = byte(random);
    // A few long stretches of data bytes, for SysEx pieces and long runs of running status.
    if (b == 0x80) {
      // The stretch goes in before the 80 itself, so it lands in whatever is open or running at
      // that point. Its 40 bytes are more than two pieces at a cap of 16.
      for (int n = 0; n < 40; ++n) bytes.push_back(static_cast<std::uint8_t>(data(random)));
    }
    bytes.push_back(static_cast<std::uint8_t>(b));
  }
  return bytes;
}

// Keeps the order of the remaining bytes, as the result is compared with the joined messages
// element by element.
std::vector<std::uint8_t> WithoutRealTime(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> kept;
  for (const std::uint8_t byte : bytes) {
    if (!IsRealTime(byte)) kept.push_back(byte);
  }
  return kept;
}

// Whatever the bytes: the messages hold every byte of the input once and in order, less the status
// bytes put in front by running status, except that a real-time byte comes out alone the moment
// it goes in (so before the message it interrupted); each message is as long as its kind says;
// and feeding the bytes in pieces of any size gives the same messages as feeding them at once.
TEST(Parser, MessagesHoldTheInputInOrderForRandomStreams) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::uint8_t> input = RandomStream(seed, 5000);
    // Even seeds use a cap small enough for SysEx to come in pieces; odd seeds use the default,
    // which these streams are too short to reach.
    const std::size_t cap = seed % 2 == 0 ? 16 : Parser::kDefaultSysExCap;

    // Byte by byte, to see what each byte delivers at once.
    Parser parser(cap);
    std::vector<Parsed> messages;
    const auto keep = [&](const Message& message) { messages.push_back(testing::Keep(message)); };
    std::vector<std::uint8_t> joined;
    for (const std::uint8_t byte : input) {
      // Taken before the byte goes in, so that the check below can tell what this one byte
      // delivered.
      const std::size_t before = messages.size();
      parser.Feed(byte, keep);
      if (IsRealTime(byte)) {
        // Must be checked before back() is used, which is undefined on an empty list. It also
        // rules out that a real-time byte pushes out the message it interrupts.
        ASSERT_EQ(messages.size(), before + 1);
        ASSERT_EQ(messages.back().Bytes, std::vector<std::uint8_t>{byte});
        joined.push_back(byte);
      }
    }
    // Brings out a message still open at the end of the stream; without it those bytes would be
    // missing from the comparison with the input.
    parser.Finish(keep);

    std::vector<std::uint8_t> nonRealTime;
    for (const Parsed& m : messages) {
      ASSERT_FALSE(m.Bytes.empty());
      ASSERT_LE(m.Bytes.size(), cap);
      // These range checks rest on the order in which MessageKind declares its kinds. SysEx and
      // Incomplete vary in length and must stay outside both this range and the next one when
      // kinds are added or moved.
      if (m.Kind <= K::PitchBend || (m.Kind >= K::MtcQuarterFrame && m.Kind <= K::SongSelect)) {
        // The table starts at status 80, so 90 is entry 16. Its Length counts the status byte, and
        // Bytes[0] is a status even under running status, because the parser puts it there.
        ASSERT_EQ(m.Bytes.size(), detail::kStatusTable[m.Bytes[0] - 0x80].Length);
      }
      if (m.Kind >= K::TuneRequest && m.Kind <= K::Stray) {
        ASSERT_EQ(m.Bytes.size(), 1u);
      }
      // Real-time messages are left out because they are delivered ahead of the message they
      // interrupt and so are out of input order. Later SysEx pieces have status F0 and stray data
      // bytes 0, so both are kept.
      if (!IsRealTime(m.Status)) {
        // Skips the status byte that running status put in front, as it was not in the input: 90
        // 3E 41 adds only 3E 41.
        nonRealTime.insert(nonRealTime.end(), m.Bytes.begin() + (m.RunningStatus ? 1 : 0),
                           m.Bytes.end());
      }
    }
    // One comparison covers loss, duplication and order of the bytes across complete, incomplete
    // and stray messages alike.
    EXPECT_EQ(nonRealTime, WithoutRealTime(input));
    EXPECT_EQ(joined.size(), input.size() - WithoutRealTime(input).size());

    std::vector<Parsed> chunked;
    const auto keepChunked = [&](const Message& message) {
      chunked.push_back(testing::Keep(message));
    };
    // Needs the same cap as the first parser, or SysEx would be split at other places and the
    // lists would differ.
    Parser chunkParser(cap);
    std::mt19937 random(seed);
    for (std::size_t at = 0; at < input.size();) {
      // Sizes run from 0 to 6, so empty pieces are fed too and must change nothing; the loop then
      // simply draws again. The limit keeps the last piece inside the input.
      const std::size_t n = std::min<std::size_t>(random() % 7, input.size() - at);
      chunkParser.Feed(std::span<const std::uint8_t>(input).subspan(at, n), keepChunked);
      at += n;
    }
    // Matches the Finish of the byte-by-byte run, so that both lists end with the same unfinished
    // message, if there is one.
    chunkParser.Finish(keepChunked);
    EXPECT_EQ(Describe(chunked), Describe(messages));
  }
}

}  // namespace
}  // namespace varnelodium::midi
