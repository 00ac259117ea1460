/*
 * Feeds scripted MIDI bytes to the monitor's decoder and compares the event lines, the state kept
 * between messages and the notice row on the screen with fixed expectations. The base fixture
 * wires a fake device and a fake clock into one ProgramState; bytes are queued on the device,
 * DecodeMessage takes them off message by message, and the text gathers in an in-memory dump from
 * which each Decode call returns the new part. Derived fixtures run tables of byte streams, with
 * and without a filter, or swap the dump for a screen sink. Time passes on the fake clock alone.
 */
#include "monitor/decoder.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>

#include "control/program_state.h"
#include "midi/filter.h"
#include "monitor/dump_sink.h"
#include "monitor/screen_sink.h"
#include "monitor_support.h"
#include "screen/screen_layout.h"
#include "support/console_text.h"
#include "support/fake_clock.h"
#include "support/scripted_device.h"
#include "support/wiring.h"

namespace varnelodium {
namespace {

using testing::FakeClock;
using testing::MemoryStream;
using testing::ScriptedDevice;

// One expected event line, as printf makes it, with the dump's line feed.
std::string L(int value, const std::string& description) {
  // For a byte value the text is 2 + 2 + 3 + 2 + 32 = 41 characters and the line feed, so 64 bytes
  // hold it for a description of any length: -32 pads a short one with spaces and .32 cuts a long
  // one.
  char text[64];
  std::snprintf(text, sizeof text, "%2X  %3d  %-32.32s\n", value, value, description.c_str());
  return text;
}

// Holds one decoder state for the whole test, so successive Decode calls continue each other,
// running status included. Output goes to the dump unless a derived fixture or the test points
// Monitor.Out elsewhere.
class DecoderTest : public ::testing::Test {
 protected:
  DecoderTest() {
    testing::Wire(state, &device, clock);
    state.Monitor.Out = &dumpSink;
    SetInterfaceValues(state.Driver);
    // The second line of a Control Change takes its label from this table, so it has to be filled
    // before the first byte is decoded.
    InitControllerNames(state.Monitor.Controllers);
  }
  // Delivers the bytes and decodes them as the monitor does, until none is waiting.
  std::string Decode(std::initializer_list<int> bytes) {
    // All bytes are queued before the first message is decoded, so a message can be cut short only
    // by the end of the list, not by the pace of delivery.
    for (int byte : bytes) device.ToHost.push_back(static_cast<std::uint8_t>(byte));
    while (DataWaiting(state.Driver)) DecodeMessage(state.Monitor, state.Driver);
    // The dump keeps everything written since the fixture was made. Cutting it at taken_ leaves
    // the lines of this call: after a first call that wrote three lines of 42 characters, the next
    // one starts at offset 126.
    const std::string text = dump.Text();
    std::string fresh = text.substr(taken_);
    taken_ = text.size();
    return fresh;
  }
  ScriptedDevice device;
  FakeClock clock;
  // Declared ahead of dumpSink, which is built on its File(); members are initialised in the order
  // of their declaration.
  MemoryStream dump;
  DumpSink dumpSink{dump.File()};
  ScreenSink screenSink{state.Screen};
  ProgramState state;

 private:
  // Length of the dump text already returned by earlier Decode calls; it never runs past the end
  // of the text, as it is set from the text's own size.
  std::size_t taken_ = 0;
};

// One byte stream and the exact dump text it must give; empty lines mean that nothing may be
// written. The name becomes part of the test's name, so it must be unique within its table and
// consist of letters, digits and underscores.
struct DecoderCase {
  const char* name;
  std::vector<int> bytes;
  std::string lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecoderCase. It makes a failure report show the case's name instead of a dump of the whole
// parameter.
void PrintTo(const DecoderCase& c, std::ostream* out) {
  *out << c.name;
}

class DecoderStream : public DecoderTest, public ::testing::WithParamInterface<DecoderCase> {};

// Each stream is decoded from the state at program start, with the input ending after it (a
// message cut off by the end shows as far as it got).
TEST_P(DecoderStream, ShowsExactlyTheseLines) {
  // With the input marked as ended, a message that lacks bytes stops at once instead of waiting
  // for its bound, which the check of clock.Waits() below confirms.
  device.Ended = true;
  // The bytes are queued by hand because Decode takes an initializer_list, which cannot be made
  // from a vector; the empty call that follows just drains the queue.
  for (int byte : GetParam().bytes) device.ToHost.push_back(static_cast<std::uint8_t>(byte));
  EXPECT_EQ(Decode({}), GetParam().lines);
  EXPECT_EQ(clock.Waits(), 0);
}

// Channel labels count from 1, so the low half of 0x93 gives Channel 4. A data byte in running
// status repeats no status line after a channel message, but after F8 or F3 it sets off the
// message again and is itself not shown: in F3 05 06 07 the 06 makes a second Song Select line and
// 07 becomes its Song Number. Within a message position counts, not value: in 90 3C F8 40 the F8
// is the velocity, so 40 begins a new note by running status and the end of the input cuts that
// off.
INSTANTIATE_TEST_SUITE_P(
    Decoder, DecoderStream,
    ::testing::Values(
        DecoderCase{"DataBeforeAnyStatus", {0x40, 0x41}, ""},
        DecoderCase{
            "NoteOn",
            {0x90, 0x3C, 0x40},
            L(0x90, "Note ON on Channel 1") + L(0x3C, " Note number") + L(0x40, " Velocity")},
        DecoderCase{"RunningStatus",
                    {0x90, 0x3C, 0x40, 0x3E, 0x00},
                    L(0x90, "Note ON on Channel 1") + L(0x3C, " Note number") +
                        L(0x40, " Velocity") + L(0x3E, " Note number") + L(0x00, " Velocity")},
        DecoderCase{
            "NoteOffChannel16",
            {0x8F, 0x3C, 0x00},
            L(0x8F, "Note OFF on Channel 16") + L(0x3C, " Note number") + L(0x00, " Velocity")},
        DecoderCase{
            "StatusLineShowsTheByteAsReceived",
            {0x93, 0x3C, 0x01},
            L(0x93, "Note ON on Channel 4") + L(0x3C, " Note number") + L(0x01, " Velocity")},
        DecoderCase{"PolyKeyPressure",
                    {0xA1, 0x3C, 0x20},
                    L(0xA1, "Poly Key Pressure on Channel 2") + L(0x3C, " Note number") +
                        L(0x20, " Pressure value")},
        DecoderCase{
            "ControlChange",
            {0xB0, 0x07, 0x64},
            L(0xB0, "Control Change on Channel 1") + L(0x07, " Volume") + L(0x64, " Value")},
        DecoderCase{"ControllerNamesByRunningStatus",
                    {0xBF, 0x01, 0x7F, 0x40, 0x00, 0x60, 0x01, 0x7F, 0x00},
                    L(0xBF, "Control Change on Channel 16") + L(0x01, " Modulation Wheel") +
                        L(0x7F, " Value") + L(0x40, " Switch Number") + L(0x00, " Value") +
                        L(0x60, " Undefined") + L(0x01, " Value") + L(0x7F, " Poly On/Mono Off") +
                        L(0x00, " Value")},
        // A status byte in the controller number's place has no name of its own.
        DecoderCase{"ControllerPositionHoldsAStatusByte",
                    {0xB2, 0xF8, 0x10},
                    L(0xB2, "Control Change on Channel 3") + L(0xF8, " Control Number") +
                        L(0x10, " Value")},
        DecoderCase{"ProgramChangeThenRunningStatus",
                    {0xC5, 0x0A, 0x0B},
                    L(0xC5, "Program Change on Channel 6") + L(0x0A, " Program number") +
                        L(0x0B, " Program number")},
        DecoderCase{"ChannelPressure",
                    {0xD3, 0x40},
                    L(0xD3, "Channel Pressure on Channel 4") + L(0x40, " Pressure value")},
        DecoderCase{"PitchWheel",
                    {0xE0, 0x00, 0x40},
                    L(0xE0, "Pitch Wheel on Channel 1") + L(0x00, " Pitch value LSB") +
                        L(0x40, " Pitch Value MSB")},
        DecoderCase{"SystemExclusive",
                    {0xF0, 0x41, 0x10, 0x20, 0xF7},
                    L(0xF0, "System Exclusive") + L(0x41, " Manufacturer's ID") + L(0x10, " Data") +
                        L(0x20, " Data") + L(0xF7, "End of Exclusive")},
        DecoderCase{"ExclusiveEndsOnlyOnAFurtherF7",
                    {0xF0, 0xF7, 0x90, 0xF7},
                    L(0xF0, "System Exclusive") + L(0xF7, " Manufacturer's ID") + L(0x90, " Data") +
                        L(0xF7, "End of Exclusive")},
        DecoderCase{"DataAfterExclusiveShowsNothing",
                    {0xF0, 0x41, 0xF7, 0x10, 0x20, 0x90, 0x3C, 0x40},
                    L(0xF0, "System Exclusive") + L(0x41, " Manufacturer's ID") +
                        L(0xF7, "End of Exclusive") + L(0x90, "Note ON on Channel 1") +
                        L(0x3C, " Note number") + L(0x40, " Velocity")},
        DecoderCase{"TimingClockRunsAgainOnData",
                    {0xF8, 0x3C},
                    L(0xF8, "Timing Clock") + L(0xF8, "Timing Clock")},
        DecoderCase{"RealTimeReplacesTheChannelStatus",
                    {0x90, 0x3C, 0x40, 0xF8, 0x3E},
                    L(0x90, "Note ON on Channel 1") + L(0x3C, " Note number") +
                        L(0x40, " Velocity") + L(0xF8, "Timing Clock") + L(0xF8, "Timing Clock")},
        DecoderCase{"SongPositionPointer",
                    {0xF2, 0x00, 0x08},
                    L(0xF2, "Song Position Pointer") + L(0x00, " LSB") + L(0x08, " MSB")},
        DecoderCase{"SongSelectRunsAgainOnData",
                    {0xF3, 0x05, 0x06, 0x07},
                    L(0xF3, "Song Select") + L(0x05, " Song Number") + L(0xF3, "Song Select") +
                        L(0x07, " Song Number")},
        DecoderCase{"ActiveSensingMakesNoLine", {0xFE, 0xFA}, L(0xFA, "Start")},
        DecoderCase{"SystemSingles",
                    {0xF1, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFB, 0xFC, 0xFD, 0xFF},
                    L(0xF1, "Undefined") + L(0xF4, "Undefined") + L(0xF5, "Undefined") +
                        L(0xF6, "Tune Request") + L(0xF7, "End of Exclusive") +
                        L(0xF9, "Undefined") + L(0xFB, "Continue") + L(0xFC, "Stop") +
                        L(0xFD, "Undefined") + L(0xFF, "System Reset")},
        // A real-time byte in a data position takes that position's label.
        DecoderCase{"RealTimeInsideAMessage",
                    {0x90, 0x3C, 0xF8, 0x40},
                    L(0x90, "Note ON on Channel 1") + L(0x3C, " Note number") +
                        L(0xF8, " Velocity") + L(0x40, " Note number")},
        DecoderCase{
            "CutOffByTheEnd",
            {0xF0, 0x41, 0x10},
            L(0xF0, "System Exclusive") + L(0x41, " Manufacturer's ID") + L(0x10, " Data")}),
    [](const auto& p) { return std::string(p.param.name); });

// Checks the table that InitControllerNames fills in the fixture, without decoding anything. The
// labels carry no leading space here, unlike in the event lines.
TEST_F(DecoderTest, ControllerNamesTable) {
  // Where a name covers a run of numbers, both ends of the run are listed, so that a limit off by
  // one is noticed: 8 and 63 for Control Number, 66 and 95 for Switch Number, 96 and 121 for
  // Undefined.
  const std::pair<int, std::string> names[] = {
      {0, "Control Number"},  {1, "Modulation Wheel"},   {2, "Control Number"},
      {4, "Control Number"},  {5, "Portamento Time"},    {6, "Control Number"},
      {7, "Volume"},          {8, "Control Number"},     {63, "Control Number"},
      {64, "Switch Number"},  {65, "Portamento On/Off"}, {66, "Switch Number"},
      {95, "Switch Number"},  {96, "Undefined"},         {121, "Undefined"},
      {122, "Local Control"}, {123, "All Notes Off"},    {124, "Omni Mode Off"},
      {125, "Omni Mode On"},  {126, "Mono On/Poly Off"}, {127, "Poly On/Mono Off"}};
  for (const auto& [number, name] : names)
    EXPECT_EQ(state.Monitor.Controllers[number], name) << number;
  // Covers the numbers not listed above: each entry must have some text, or its event line would
  // have an empty description.
  for (const std::string& name : state.Monitor.Controllers) EXPECT_FALSE(name.empty());
}

// The decoder's state lives on across calls: the monitor may be left and entered again.
TEST_F(DecoderTest, ActiveSensingChangesNothingButTheNotice) {
  // Leaves a complete Note ON on Channel 4 behind, so that there is a running status which the
  // 0xFE could disturb.
  Decode({0x93, 0x3C, 0x40});
  const DecoderState before = state.Monitor.Decoder;
  EXPECT_EQ(Decode({0xFE}), "");
  EXPECT_EQ(state.Monitor.Decoder.CurrentStatus, before.CurrentStatus);
  EXPECT_EQ(state.Monitor.Decoder.CurrentChannel, before.CurrentChannel);
  EXPECT_EQ(state.Monitor.Decoder.DataByteFlag, before.DataByteFlag);
  // ReceivedByte is the one decoder field checked here that does follow the 0xFE.
  EXPECT_EQ(state.Monitor.Decoder.ReceivedByte, 0xFE);
  // Two data bytes still read as note number and velocity, which shows that running status
  // survived the 0xFE in practice and not just in the compared fields.
  EXPECT_EQ(Decode({0x3E, 0x00}), L(0x3E, " Note number") + L(0x00, " Velocity"));
}

// Follows the decoder's fields through four deliveries on one state, so the order of the steps
// matters: each builds on what the one before left.
TEST_F(DecoderTest, StatusMovesByTheFirstByteOfEachMessage) {
  Decode({0x9A, 0x3C, 0x40});
  // A channel message is split in two: 0x9A gives status 0x90 and channel 10. CurrentChannel holds
  // the low half as it is, counted from 0, while the event line would say Channel 11.
  EXPECT_EQ(state.Monitor.Decoder.CurrentStatus, 0x90);
  EXPECT_EQ(state.Monitor.Decoder.CurrentChannel, 10);
  EXPECT_EQ(state.Monitor.Decoder.DataByteFlag, False);
  Decode({0x3C, 0x40});
  // DataByteFlag tells how the latest message began: False after the status byte 0x9A, True after
  // the data byte 0x3C that used running status.
  EXPECT_EQ(state.Monitor.Decoder.DataByteFlag, True);
  Decode({0xF8});
  // A system message keeps its whole byte as the status, since its low half tells the messages
  // apart, yet CurrentChannel still takes that low half, here 8.
  EXPECT_EQ(state.Monitor.Decoder.CurrentStatus, 0xF8);
  EXPECT_EQ(state.Monitor.Decoder.CurrentChannel, 8);
  // The exclusive ends at F7, so 0x12 is the first byte of a new message. With no status to run
  // on, the data byte itself becomes CurrentStatus.
  Decode({0xF0, 0x41, 0xF7, 0x12});
  EXPECT_EQ(state.Monitor.Decoder.CurrentStatus, 0x12);
  EXPECT_EQ(state.Monitor.Decoder.ReceivedByte, 0x12);
}

// A message whose next byte does not come is given up after the bound, with the state as it
// was; the next byte is then decoded by running status.
TEST_F(DecoderTest, CutOffMessageIsGivenUpAfterTheBound) {
  // The device is not marked as ended here, so the decoder has to wait for the missing velocity,
  // and the wait shows as time passed on the fake clock.
  const MonoTime start = clock.Now();
  EXPECT_EQ(Decode({0x90, 0x3C}), L(0x90, "Note ON on Channel 1") + L(0x3C, " Note number"));
  EXPECT_GE(clock.Now() - start, state.Driver.Bounds.MessageByte);
  // The upper limit makes sure that the bound is waited out once and not once more for each byte;
  // 10 ms are left for the steps in which the clock moves.
  EXPECT_LT(clock.Now() - start, state.Driver.Bounds.MessageByte + std::chrono::milliseconds(10));
  EXPECT_EQ(state.Monitor.Decoder.CurrentStatus, 0x90);
  EXPECT_EQ(state.Monitor.Decoder.DataByteFlag, False);
  EXPECT_EQ(state.Monitor.Decoder.ReceivedByte, 0x3C);
  // The unfinished note is not resumed: 0x40 is read as a new note number, not as the velocity
  // that was missing.
  EXPECT_EQ(Decode({0x40, 0x41}), L(0x40, " Note number") + L(0x41, " Velocity"));
}

// No F7 comes, so the lines stop after the last data byte without End of Exclusive, and 0xF0 stays
// the current status.
TEST_F(DecoderTest, EndlessExclusiveIsGivenUpWhenTheBytesStop) {
  const std::string decoded = Decode({0xF0, 0x7E, 0x01, 0x02});
  EXPECT_EQ(decoded, L(0xF0, "System Exclusive") + L(0x7E, " Manufacturer's ID") +
                         L(0x01, " Data") + L(0x02, " Data"));
  EXPECT_EQ(state.Monitor.Decoder.CurrentStatus, 0xF0);
}

// The notice line, on the screen.
class DecoderNotice : public DecoderTest {
 protected:
  // The base constructor has already set the dump as the output; this replaces it, so Decode
  // returns an empty string in these tests and the row on the screen is checked instead.
  DecoderNotice() { state.Monitor.Out = &screenSink; }
  std::string NoticeRow() const { return testing::RowText(state.Screen.Console, NoticeLine); }
};

TEST_F(DecoderNotice, ActiveSensingRaisesTheNoticeAndEveryOtherFirstByteBlanksIt) {
  const std::string blank(80, ' ');
  Decode({0xFE});
  EXPECT_NE(NoticeRow().find("Active Sensing ON"), std::string::npos) << NoticeRow();
  Decode({0x40});  // a data byte that makes no line still blanks the notice
  EXPECT_EQ(NoticeRow(), blank);
  // Both bytes are decoded in one call, so the notice raised by 0xFE is already gone again when
  // the row is read.
  Decode({0xFE, 0xFA});
  EXPECT_EQ(NoticeRow(), blank);
}

// --hide and --channel in the event-line view: a hidden message takes every line the decoder
// groups under it, running status and bytes inside it included; the others stay as they were.
struct FilterCase {
  // The hide and channels texts are in the form the option parsers take; an empty one leaves that
  // part of the filter unset.
  const char* name;
  const char* hide;
  const char* channels;
  std::vector<int> bytes;
  std::string lines;
};

void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << c.name;
}

class DecoderFilter : public DecoderTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(DecoderFilter, DropsAllTheLinesOfAHiddenMessage) {
  const FilterCase& c = GetParam();
  if (*c.hide != 0) {
    // The parser returns an empty string when it accepts the text. ASSERT ends the case here
    // otherwise, as the lines would then be compared under the wrong filter.
    ASSERT_EQ(midi::ParseHide(c.hide, state.Monitor.Filter), "");
  }
  if (*c.channels != 0) {
    ASSERT_EQ(midi::ParseChannels(c.channels, state.Monitor.Filter), "");
  }
  device.Ended = true;
  for (int byte : c.bytes) device.ToHost.push_back(static_cast<std::uint8_t>(byte));
  EXPECT_EQ(Decode({}), c.lines);
}

// The filter decides at a message's first byte. With note_on hidden, 90 3C F8 FA loses F8 too,
// since it stands in the velocity's place, while FA begins a message and is shown. Both options
// apply together: hiding control_change on channels 1-2 drops B0 by its kind and C2 by its channel
// 3, which leaves C1. A channel choice does not touch system messages, so F2 passes when only
// channel 10 is wanted.
INSTANTIATE_TEST_SUITE_P(
    Decoder, DecoderFilter,
    ::testing::Values(
        FilterCase{
            "ClockBetweenNotes",
            "clock",
            "",
            {0xF8, 0x90, 0x3C, 0x40, 0xF8},
            L(0x90, "Note ON on Channel 1") + L(0x3C, " Note number") + L(0x40, " Velocity")},
        // The decoder reads a real-time byte inside a message as one of its data bytes.
        FilterCase{"RealTimeInsideAHiddenMessageGoesWithIt",
                   "note_on",
                   "",
                   {0x90, 0x3C, 0xF8, 0xFA},
                   L(0xFA, "Start")},
        FilterCase{"RunningStatusOfAHiddenChannel",
                   "",
                   "2",
                   {0x90, 0x3C, 0x40, 0x3E, 0x40, 0x91, 0x3C, 0x40, 0x3E, 0x00},
                   L(0x91, "Note ON on Channel 2") + L(0x3C, " Note number") +
                       L(0x40, " Velocity") + L(0x3E, " Note number") + L(0x00, " Velocity")},
        FilterCase{"ChannelsLeaveSystemMessages",
                   "",
                   "10",
                   {0xB0, 0x07, 0x64, 0xF2, 0x00, 0x08, 0xC9, 0x05},
                   L(0xF2, "Song Position Pointer") + L(0x00, " LSB") + L(0x08, " MSB") +
                       L(0xC9, "Program Change on Channel 10") + L(0x05, " Program number")},
        FilterCase{"SystemExclusiveWhole",
                   "sysex",
                   "",
                   {0xF0, 0x41, 0x10, 0xF7, 0xF6},
                   L(0xF6, "Tune Request")},
        FilterCase{"RealTimeGroup",
                   "realtime",
                   "",
                   {0xF8, 0xFA, 0xFC, 0xFF, 0xF6},
                   L(0xF6, "Tune Request")},
        FilterCase{"SystemGroup",
                   "system",
                   "",
                   {0xF0, 0x01, 0xF7, 0xF3, 0x01, 0xF8, 0xE0, 0x00, 0x40},
                   L(0xE0, "Pitch Wheel on Channel 1") + L(0x00, " Pitch value LSB") +
                       L(0x40, " Pitch Value MSB")},
        // An F7 alone is what the standard calls stray; the decoder shows it as one line.
        FilterCase{"LoneEndOfExclusiveIsStray", "stray", "", {0xF7, 0xF6}, L(0xF6, "Tune Request")},
        FilterCase{"ControlChangeOnOneChannel",
                   "control_change",
                   "1-2",
                   {0xB0, 0x07, 0x64, 0xC1, 0x05, 0xC2, 0x06},
                   L(0xC1, "Program Change on Channel 2") + L(0x05, " Program number")}),
    [](const auto& p) { return std::string(p.param.name); });

// The log file and the printer follow the filtered lines too: nothing of a hidden message reaches
// any output.
TEST_F(DecoderTest, AHiddenMessageReachesNoOutput) {
  // The clock is hidden before the printer is turned on, so the two 0xF8 must leave no trace in
  // the printer's file and 0xFC must be its one line.
  ASSERT_EQ(midi::ParseHide("clock", state.Monitor.Filter), "");
  testing::TempDir dir;
  state.Monitor.Print.Path = dir.File("printer.txt");
  state.Monitor.PrintOn = True;
  Decode({0xF8, 0xF8});
  Decode({0xFC});
  ClosePrinter(state.Monitor.Print);
  // Stop has 4 characters, so 28 spaces fill the 32 of the description. The printer's lines end in
  // CR LF, unlike those of the dump.
  EXPECT_EQ(testing::ReadFile(dir.File("printer.txt")),
            std::string("FC  252  Stop") + std::string(28, ' ') + "\r\n");
}

TEST_F(DecoderNotice, HiddenActiveSensingRaisesNoNoticeAndHiddenBytesLeaveItStanding) {
  const std::string blank(80, ' ');
  ASSERT_EQ(midi::ParseHide("active_sensing", state.Monitor.Filter), "");
  Decode({0xFE});
  EXPECT_EQ(NoticeRow(), blank);

  // Starts the second half from an empty filter, so that 0xFE raises the notice again. Two hidden
  // clocks must then leave it standing, and 0xFA, which is shown, blanks it.
  state.Monitor.Filter = {};
  ASSERT_EQ(midi::ParseHide("clock", state.Monitor.Filter), "");
  Decode({0xFE, 0xF8, 0xF8});
  EXPECT_NE(NoticeRow().find("Active Sensing ON"), std::string::npos) << NoticeRow();
  Decode({0xFA});
  EXPECT_EQ(NoticeRow(), blank);
}

// While a filter is on, the notice line says so whenever no other notice stands there.
TEST_F(DecoderNotice, TheFilterStandsOnTheNoticeLineWhenNothingElseDoes) {
  ASSERT_EQ(midi::ParseHide("clock", state.Monitor.Filter), "");
  const std::string filterText = midi::FilterText(state.Monitor.Filter);
  // An empty text would be found in any row, and the last check of this test would then prove
  // nothing.
  ASSERT_FALSE(filterText.empty());
  // This sink is given the filter's text when it is made, unlike the fixture's screenSink, so it
  // has something to put on the notice row.
  ScreenSink filtered(state.Screen, filterText);
  state.Monitor.Out = &filtered;
  Decode({0xFE});
  std::string alone(80, ' ');
  // The column is taken from the row itself, so the test does not fix where the notice stands; it
  // does demand that the 17 characters are alone there, with the filter's text gone.
  alone.replace(NoticeRow().find("Active Sensing ON"), 17, "Active Sensing ON");
  EXPECT_EQ(NoticeRow(), alone);
  Decode({0xFA});
  EXPECT_NE(NoticeRow().find(filterText), std::string::npos) << NoticeRow();
}

TEST_F(DecoderTest, DumpTouchesNoScreenForTheNotice) {
  // A copy of the whole console from before decoding; the dump is the output here, so neither
  // raising nor blanking the notice may change its cells or its Generation.
  const TextConsole before = state.Screen.Console;
  Decode({0xFE, 0x40, 0xFE});
  EXPECT_EQ(state.Screen.Console.Generation, before.Generation);
  EXPECT_EQ(state.Screen.Console.Cells, before.Cells);
}

}  // namespace
}  // namespace varnelodium
