// The screen's sink beyond the live event lines: the lines kept for looking back, the view's
// moves with the notice line that says so, and the annotation column of each message.
#include "monitor/screen_sink.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "control/program_state.h"
#include "monitor/decoder.h"
#include "screen/screen_layout.h"
#include "support/console_text.h"
#include "support/fake_clock.h"
#include "support/scripted_device.h"
#include "support/wiring.h"

namespace varnelodium {
namespace {

using testing::FakeClock;
using testing::ScriptedDevice;
using Move = ScreenSink::Move;

class ScreenSinkTest : public ::testing::Test {
 protected:
  ScreenSinkTest() {
    testing::Wire(state, &device, clock);
    state.Monitor.Out = &sink;
    SetInterfaceValues(state.Driver);
    InitControllerNames(state.Monitor.Controllers);
    sink.Open(clock);
  }
  void Decode(const std::vector<int>& bytes) {
    for (int byte : bytes) device.ToHost.push_back(static_cast<std::uint8_t>(byte));
    while (DataWaiting(state.Driver)) DecodeMessage(state.Monitor, state.Driver);
  }
  // `count` Program Change lines: the status byte's line, then the program number's.
  void ProgramChanges(int count) {
    for (int i = 0; i < count; ++i) Decode({0xC0, i % 128});
  }
  std::string Row(int row) const { return testing::RowText(state.Screen.Console, row); }
  std::string Trimmed(int row) const {
    std::string text = Row(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::string Notice() const {
    const std::string row = Trimmed(NoticeLine);
    return row.substr(row.find_first_not_of(' ') == std::string::npos ? row.size()
                                                                      : row.find_first_not_of(' '));
  }
  // The line that history number `n` shows (a Program Change status or its program number).
  std::string LineNumber(std::uint64_t n) const {
    const EventHistory::Row& row = sink.History().At(n);
    std::string text(row.begin(), row.begin() + 42);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  ScriptedDevice device;
  FakeClock clock;
  ProgramState state;
  ScreenSink sink{state.Screen};
};

TEST(EventHistory, KeepsTheNewestTenThousandLinesInBoundedMemory) {
  EventHistory history;
  std::array<char, kEventLineLength> line{};
  for (std::uint64_t n = 0; n < kHistoryLines + 5; ++n) {
    std::snprintf(line.data(), line.size(), "%-40llu", static_cast<unsigned long long>(n));
    EXPECT_EQ(history.Add(line), n);
  }
  EXPECT_EQ(history.Total(), kHistoryLines + 5);
  EXPECT_EQ(history.Oldest(), 5u);
  EXPECT_FALSE(history.Kept(4));
  EXPECT_TRUE(history.Kept(5));
  EXPECT_EQ(std::string(history.At(5).data() + 1, 2), "5 ");
  EXPECT_EQ(std::string(history.At(kHistoryLines + 4).data() + 1, 5), "10004");
  history.Annotate(4, "gone");  // no longer kept: nothing
  history.Annotate(6, "kept and cut to the thirty-seven cells of columns 44 to 80");
  EXPECT_EQ(
      std::string(history.At(6).begin() + 43, history.At(6).end()),
      std::string("kept and cut to the thirty-seven cells of columns 44 to 80").substr(0, 37));
  history.Clear();
  EXPECT_EQ(history.Total(), 0u);
  EXPECT_EQ(history.Oldest(), 0u);
}

struct SinkViewCase {
  const char* Name;
  int LinesBefore;  // Program Changes before the moves (two lines each)
  std::vector<Move> Moves;
  int LinesAfter;  // Program Changes after the moves
  bool Live;
  std::int64_t Bottom;  // the history number shown on row 23
  const char* Notice;   // row 25, trimmed
};

void PrintTo(const SinkViewCase& c, std::ostream* out) {
  *out << c.Name;
}

class ScreenView : public ScreenSinkTest, public ::testing::WithParamInterface<SinkViewCase> {};

TEST_P(ScreenView, ShowsTheKeptLinesFromItsPlace) {
  const SinkViewCase& c = GetParam();
  ProgramChanges(c.LinesBefore);
  for (const Move move : c.Moves) sink.MoveView(move);
  ProgramChanges(c.LinesAfter);
  EXPECT_EQ(sink.Live(), c.Live);
  EXPECT_EQ(Notice(), c.Notice);
  for (int row = EventRegionTop; row <= EventRegionBottom; ++row) {
    const std::int64_t line = c.Bottom - (EventRegionBottom - row);
    const std::string expected = line < 0 ? "" : LineNumber(static_cast<std::uint64_t>(line));
    EXPECT_EQ(Trimmed(row), expected) << "row " << row;
  }
  for (int row = EventRegionTop; row <= EventRegionBottom; ++row) {
    for (const Cell& cell : state.Screen.Console.Cells[static_cast<std::size_t>(row - 1)]) {
      ASSERT_EQ(cell.Attr, 0x07) << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, ScreenView,
    ::testing::Values(
        SinkViewCase{"LiveScrolls", 30, {}, 0, true, 59, ""},
        SinkViewCase{"PauseStandsStill",
                     30,
                     {Move::Pause},
                     5,
                     false,
                     59,
                     "Paused: 10 new lines; End returns"},
        SinkViewCase{"PauseWithoutLines",
                     0,
                     {Move::Pause},
                     1,
                     false,
                     -1,
                     "Paused: 2 new lines; End returns"},
        SinkViewCase{"SpaceAgainIsLive", 30, {Move::Pause, Move::Pause}, 1, true, 61, ""},
        SinkViewCase{
            "PageUp", 30, {Move::PageUp}, 0, false, 38, "Paused: 0 new lines; End returns"},
        SinkViewCase{"TwoPagesUp",
                     30,
                     {Move::PageUp, Move::PageUp},
                     1,
                     false,
                     21,
                     "Paused: 2 new lines; End returns"},
        SinkViewCase{"PageUpStopsAtTheOldest",
                     30,
                     {Move::PageUp, Move::PageUp, Move::PageUp},
                     0,
                     false,
                     21,
                     "Paused: 0 new lines; End returns"},
        SinkViewCase{"PageUpWithEverythingInSight", 5, {Move::PageUp}, 0, true, 9, ""},
        SinkViewCase{"HomeWithEverythingInSight", 5, {Move::Oldest}, 0, true, 9, ""},
        SinkViewCase{"PageDownWhileLive", 30, {Move::PageDown}, 0, true, 59, ""},
        SinkViewCase{"PageDownBack",
                     30,
                     {Move::PageUp, Move::PageUp, Move::PageDown},
                     0,
                     false,
                     42,
                     "Paused: 0 new lines; End returns"},
        SinkViewCase{"PageDownToTheEndIsLive", 30, {Move::PageUp, Move::PageDown}, 2, true, 63, ""},
        SinkViewCase{
            "LineUp", 30, {Move::LineUp}, 0, false, 58, "Paused: 0 new lines; End returns"},
        SinkViewCase{"LineUpStopsAtTheOldest",
                     30,
                     {Move::Oldest, Move::LineUp},
                     0,
                     false,
                     21,
                     "Paused: 0 new lines; End returns"},
        SinkViewCase{"LineUpWithEverythingInSight", 5, {Move::LineUp}, 0, true, 9, ""},
        SinkViewCase{"LineDownWhileLive", 30, {Move::LineDown}, 0, true, 59, ""},
        SinkViewCase{"LineDownBack",
                     30,
                     {Move::PageUp, Move::LineDown},
                     0,
                     false,
                     39,
                     "Paused: 0 new lines; End returns"},
        SinkViewCase{"LineDownToTheEndIsLive", 30, {Move::LineUp, Move::LineDown}, 1, true, 61, ""},
        SinkViewCase{"Home", 30, {Move::Oldest}, 3, false, 21, "Paused: 6 new lines; End returns"},
        SinkViewCase{"HomeThenEnd", 30, {Move::Oldest, Move::Live}, 3, true, 65, ""},
        SinkViewCase{"PausedThenPageUp",
                     30,
                     {Move::Pause},
                     0,
                     false,
                     59,
                     "Paused: 0 new lines; End returns"},
        SinkViewCase{"ThousandsAreGrouped",
                     20,
                     {Move::Pause},
                     1000,
                     false,
                     39,
                     "Paused: 2,000 new lines; End returns"},
        SinkViewCase{
            "OneLine", 20, {Move::Pause}, 0, false, 39, "Paused: 0 new lines; End returns"}),
    [](const ::testing::TestParamInfo<SinkViewCase>& test) {
      return std::string(test.param.Name);
    });

TEST(PausedText, GroupsTheCountInThreesAndSaysOneLineInTheSingular) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "Paused: 0 new lines; End returns"},
      {1, "Paused: 1 new line; End returns"},
      {999, "Paused: 999 new lines; End returns"},
      {1000, "Paused: 1,000 new lines; End returns"},
      {123456, "Paused: 123,456 new lines; End returns"},
      {1234567, "Paused: 1,234,567 new lines; End returns"},
      {18446744073709551615u, "Paused: 18,446,744,073,709,551,615 new lines; End returns"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(PausedText(count), text) << count;
}

// Once the paused lines are no longer kept, the view still stands still; a move goes on from
// the oldest that are.
TEST_F(ScreenSinkTest, APausedViewStandsStillPastTheRingUntilItIsMoved) {
  ProgramChanges(20);
  sink.MoveView(Move::Oldest);
  std::vector<std::string> shown;
  for (int row = EventRegionTop; row <= EventRegionBottom; ++row) shown.push_back(Row(row));
  ProgramChanges(5010);
  EXPECT_EQ(Notice(), "Paused: 10,020 new lines; End returns");
  for (int row = EventRegionTop; row <= EventRegionBottom; ++row) {
    EXPECT_EQ(Row(row), shown[static_cast<std::size_t>(row - EventRegionTop)]) << row;
  }
  const std::uint64_t oldest = sink.History().Oldest();
  ASSERT_EQ(oldest, 10060u - kHistoryLines);
  for (const Move move : {Move::PageUp, Move::PageDown}) {
    sink.MoveView(move);
    const std::uint64_t bottom = oldest + 21 + (move == Move::PageDown ? 21 : 0);
    for (int row = EventRegionTop; row <= EventRegionBottom; ++row) {
      EXPECT_EQ(Trimmed(row), LineNumber(bottom - static_cast<std::uint64_t>(23 - row))) << row;
    }
  }
}

TEST_F(ScreenSinkTest, NoticesWhilePausedComeBackWithTheLiveView) {
  ProgramChanges(3);
  Decode({0xFE});
  ASSERT_EQ(Notice(), "Active Sensing ON");
  sink.MoveView(Move::Pause);
  EXPECT_EQ(Notice(), "Paused: 0 new lines; End returns");
  Decode({0xF8});  // clears the notice underneath
  EXPECT_EQ(Notice(), "Paused: 1 new line; End returns");
  Decode({0xFE});  // and raises it again
  EXPECT_EQ(Notice(), "Paused: 1 new line; End returns");
  sink.MoveView(Move::Live);
  EXPECT_EQ(Notice(), "Active Sensing ON");
  EXPECT_EQ(state.Screen.Console.Cells[NoticeLine - 1][31].Attr, 0x0F);
  EXPECT_EQ(Trimmed(23), " F8  248  Timing Clock");
  sink.MoveView(Move::Pause);
  Decode({0xF8});
  sink.MoveView(Move::Live);
  EXPECT_EQ(Trimmed(NoticeLine), "");
}

// A port's name in an input's notice (a device may name itself anything) shows its escape
// sequences and control bytes as '?', and its other characters outside ASCII too: the console
// holds the PC's character set.
TEST_F(ScreenSinkTest, AnInputsNoticeShowsNamesWithoutTheirControlBytes) {
  sink.InputNotice("MIDI input \x1b]0;title\x07Keys\x01 \xC3\xA9 unplugged");
  EXPECT_EQ(Notice(), "MIDI input ?Keys? ? unplugged");
}

// The live view drawn again from the kept lines is the screen the lines made as they came.
TEST_F(ScreenSinkTest, TheLiveViewDrawnAgainIsTheScreenTheLinesMade) {
  Decode({0x90, 0x3C, 0x40, 0xF0, 0x41, 0x10, 0xF7, 0xB0, 0x40, 0x7F});
  const TextConsole live = state.Screen.Console;
  sink.MoveView(Move::Pause);
  sink.MoveView(Move::Pause);
  EXPECT_EQ(state.Screen.Console.Cells, live.Cells);
  sink.SetAnnotate(true);
  sink.SetAnnotate(false);
  EXPECT_EQ(state.Screen.Console.Cells, live.Cells);
}

struct AnnotationCase {
  const char* Name;
  std::vector<int> Bytes;
  std::vector<std::string> Columns;  // columns 44..80 of each line the bytes make, trimmed
};

void PrintTo(const AnnotationCase& c, std::ostream* out) {
  *out << c.Name;
}

class Annotations : public ScreenSinkTest, public ::testing::WithParamInterface<AnnotationCase> {};

TEST_P(Annotations, StandBesideTheFirstLineOfEachMessage) {
  sink.SetAnnotate(true);
  clock.Advance(std::chrono::milliseconds(1234));
  Decode(GetParam().Bytes);
  const std::vector<std::string>& expected = GetParam().Columns;
  const auto total = sink.History().Total();
  ASSERT_EQ(total, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int row = EventRegionBottom - static_cast<int>(expected.size() - 1 - i);
    std::string column = Row(row).substr(kAnnotationColumn - 1);
    while (!column.empty() && column.back() == ' ') column.pop_back();
    EXPECT_EQ(column, expected[i]) << "line " << i << ": " << Row(row);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Annotations,
    ::testing::Values(
        AnnotationCase{"NoteOn", {0x90, 0x3C, 0x40}, {"   1.234 C4 vel 64", "", ""}},
        AnnotationCase{
            "NoteOnVelocityZero", {0x91, 0x40, 0x00}, {"   1.234 E4 = Note OFF", "", ""}},
        AnnotationCase{"NoteOff", {0x80, 0x3C, 0x40}, {"   1.234 C4 Note OFF vel 64", "", ""}},
        AnnotationCase{"RunningStatus",
                       {0x90, 0x3C, 0x40, 0x3E, 0x40},
                       {"   1.234 C4 vel 64", "", "", "   1.234 D4 vel 64", ""}},
        AnnotationCase{"PolyPressure", {0xA0, 0x3C, 0x20}, {"   1.234 C4 pressure 32", "", ""}},
        AnnotationCase{"Pan", {0xB0, 0x0A, 0x40}, {"   1.234 Pan 64", "", ""}},
        AnnotationCase{"Sustain", {0xB0, 0x40, 0x7F}, {"   1.234 Sustain 127", "", ""}},
        AnnotationCase{"ProgramChange", {0xC0, 0x05}, {"   1.234 program 5", ""}},
        AnnotationCase{"ChannelPressure", {0xD0, 0x30}, {"   1.234 pressure 48", ""}},
        AnnotationCase{"PitchBendDown", {0xE0, 0x00, 0x00}, {"   1.234 bend -8192", "", ""}},
        AnnotationCase{"PitchBendUp", {0xE0, 0x7F, 0x7F}, {"   1.234 bend 8191", "", ""}},
        AnnotationCase{"SongPosition", {0xF2, 0x10, 0x00}, {"   1.234 pos 16 beats", "", ""}},
        AnnotationCase{"SongSelect", {0xF3, 0x02}, {"   1.234 song 2", ""}},
        AnnotationCase{"SysExRoland",
                       {0xF0, 0x41, 0x10, 0x42, 0xF7},
                       {"   1.234 SysEx 5 bytes Roland", "", "", "", ""}},
        AnnotationCase{"TuneRequest", {0xF6}, {"   1.234 Tune Request"}},
        AnnotationCase{"Clock", {0xF8}, {"   1.234 Clock"}},
        AnnotationCase{"StartStop", {0xFA, 0xFC}, {"   1.234 Start", "   1.234 Stop"}},
        AnnotationCase{"Reset", {0xFF}, {"   1.234 Reset"}},
        AnnotationCase{"ClockInsideANote",
                       {0x90, 0x3C, 0xF8, 0x40},
                       {"   1.234 C4 vel 64", "", "   1.234 Clock", ""}},
        AnnotationCase{"ActiveSensingMakesNoLine", {0xFE, 0xF8}, {"   1.234 Clock"}},
        // Active Sensing inside a message: the event lines take it as the message's next byte
        // (a line of its own), the reading of the message beside its first line has it not.
        AnnotationCase{"ActiveSensingInsideANote",
                       {0x90, 0x3C, 0xFE, 0x40},
                       {"   1.234 C4 vel 64", "", "", ""}},
        AnnotationCase{"ActiveSensingAfterTheStatus",
                       {0x90, 0xFE, 0x3C, 0x40},
                       {"   1.234 C4 vel 64", "", "", ""}},
        AnnotationCase{"ActiveSensingInsideRunningStatus",
                       {0x90, 0x3C, 0x40, 0x3E, 0xFE, 0x40},
                       {"   1.234 C4 vel 64", "", "", "   1.234 D4 vel 64", "", ""}},
        AnnotationCase{"ActiveSensingInsideASysEx",
                       {0xF0, 0x41, 0xFE, 0x10, 0x42, 0xF7},
                       {"   1.234 SysEx 5 bytes Roland", "", "", "", "", ""}},
        AnnotationCase{"CutShort",
                       {0x90, 0x3C, 0xB0, 0x07, 0x64},
                       {"   1.234 incomplete, 2 bytes", "", "   1.234 Channel Volume 100", "", ""}},
        AnnotationCase{
            "StrayDataAfterClock", {0xF8, 0x40}, {"   1.234 Clock", "   1.234 stray data 40"}},
        AnnotationCase{"DataWithoutStatusMakesNoLine", {0x40, 0xF8}, {"   1.234 Clock"}}),
    [](const ::testing::TestParamInfo<AnnotationCase>& test) {
      return std::string(test.param.Name);
    });

// A message's time is when its first byte came, and the clock is read only where a message
// begins: not for each byte of a long System Exclusive.
TEST(Annotator, TakesEachMessagesTimeFromItsFirstByte) {
  class CountingClock : public Clock {
   public:
    MonoTime Now() override {
      ++reads;
      return now;
    }
    LocalTime LocalNow() override { return {}; }
    MonoTime now{};
    int reads = 0;
  } clock;
  Annotator annotator;
  annotator.Reset(clock.now);
  std::vector<Annotator::Note> notes;
  std::uint64_t line = 0;
  const auto feed = [&](const std::vector<std::uint8_t>& bytes, std::chrono::milliseconds apart) {
    for (const std::uint8_t byte : bytes) {
      annotator.Byte(byte, line++, &clock, &notes);
      clock.now += apart;
    }
  };
  feed({0x90, 0x3C, 0x40}, std::chrono::milliseconds(500));
  feed({0x3E, 0xF8, 0x40}, std::chrono::milliseconds(100));  // running status, a clock inside
  std::vector<std::uint8_t> sysEx(64, 0x11);
  sysEx.front() = 0xF0;
  sysEx[1] = 0x41;
  sysEx.back() = 0xF7;
  feed(sysEx, std::chrono::milliseconds(10));
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].Line, 0u);
  EXPECT_EQ(notes[0].Text, "   0.000 C4 vel 64");
  EXPECT_EQ(notes[1].Line, 4u);
  EXPECT_EQ(notes[1].Text, "   1.600 Clock");
  EXPECT_EQ(notes[2].Line, 3u);
  EXPECT_EQ(notes[2].Text, "   1.500 D4 vel 64");
  EXPECT_EQ(notes[3].Line, 6u);
  EXPECT_EQ(notes[3].Text, "   1.800 SysEx 64 bytes Roland");
  EXPECT_EQ(clock.reads, 4);  // the two notes, the clock, the SysEx
}

// Following the stream without notes leaves the annotator where Byte without a clock or notes
// leaves it: the notes made once annotations begin are the same, wherever they begin.
TEST(Annotator, FollowingTheStreamIsByteWithoutNotes) {
  const std::vector<std::uint8_t> stream = {0x90, 0x3C, 0x40, 0x3E, 0xF8, 0x40, 0xF0, 0x41,
                                            0x10, 0xFE, 0x42, 0xF7, 0x40, 0xB0, 0x07, 0xC0,
                                            0x05, 0xE0, 0x00, 0xFA, 0x40, 0x90, 0x3C};
  for (std::size_t from = 0; from <= stream.size(); ++from) {
    Annotator followed;
    Annotator plain;
    std::vector<Annotator::Note> followedNotes;
    std::vector<Annotator::Note> plainNotes;
    for (std::size_t i = 0; i < stream.size(); ++i) {
      if (i < from) {
        followed.Follow(stream[i], i);
        plain.Byte(stream[i], i, nullptr, nullptr);
      } else {
        followed.Byte(stream[i], i, nullptr, &followedNotes);
        plain.Byte(stream[i], i, nullptr, &plainNotes);
      }
    }
    ASSERT_EQ(followedNotes.size(), plainNotes.size()) << "from byte " << from;
    for (std::size_t n = 0; n < plainNotes.size(); ++n) {
      EXPECT_EQ(followedNotes[n].Line, plainNotes[n].Line) << "from byte " << from;
      EXPECT_EQ(followedNotes[n].Text, plainNotes[n].Text) << "from byte " << from;
    }
  }
}

TEST_F(ScreenSinkTest, AnnotationsAreTheScreensAloneAndOffByDefault) {
  Decode({0x90, 0x3C, 0x40});
  EXPECT_EQ(Row(21).substr(42), std::string(38, ' '));
  sink.SetAnnotate(true);
  Decode({0x90, 0x3C, 0x40});
  EXPECT_EQ(Row(21).substr(43, 18), "   0.000 C4 vel 64");
  sink.SetNaming(midi::NoteNaming::MiddleC3);
  clock.Advance(std::chrono::seconds(75));
  Decode({0x90, 0x3C, 0x40});
  EXPECT_EQ(Row(21).substr(43, 18), "  75.000 C3 vel 64");
  // Switched off, the column is blank again; on, the kept ones come back.
  sink.SetAnnotate(false);
  EXPECT_EQ(Row(21).substr(42), std::string(38, ' '));
  sink.SetAnnotate(true);
  EXPECT_EQ(Row(21).substr(43, 18), "  75.000 C3 vel 64");
  EXPECT_EQ(Row(18).substr(43, 18), "   0.000 C4 vel 64");
}

}  // namespace
}  // namespace varnelodium
