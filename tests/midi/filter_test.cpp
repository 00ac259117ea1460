#include "midi/filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_support.h"

namespace varnelodium::midi {
namespace {

using testing::ParseLast;

constexpr std::uint32_t Bit(MessageKind kind) {
  return 1u << static_cast<unsigned>(kind);
}

// A filter of good texts; an empty one is not given.
Filter Make(const char* hide, const char* channels) {
  Filter filter;
  if (*hide != '\0') {
    EXPECT_EQ(ParseHide(hide, filter), "");
  }
  if (*channels != '\0') {
    EXPECT_EQ(ParseChannels(channels, filter), "");
  }
  return filter;
}

const std::string kKinds =
    "note_off, note_on, poly_pressure, control_change, program_change, channel_pressure, "
    "pitch_bend, sysex, mtc_quarter_frame, song_position, song_select, tune_request, clock, "
    "start, continue, stop, active_sensing, reset, undefined, stray, incomplete, realtime, "
    "system";

TEST(FilterParse, HideTakesKindsAndGroups) {
  struct Case {
    const char* Text;
    std::uint32_t Kinds;
    bool RealTime;
    bool System;
  };
  const std::vector<Case> cases = {
      {"clock", Bit(MessageKind::Clock), false, false},
      {"clock,active_sensing", Bit(MessageKind::Clock) | Bit(MessageKind::ActiveSensing), false,
       false},
      {" note_off , incomplete ", Bit(MessageKind::NoteOff) | Bit(MessageKind::Incomplete), false,
       false},
      {"realtime", 0, true, false},
      {"system,stray", Bit(MessageKind::Stray), false, true},
      {"clock,clock", Bit(MessageKind::Clock), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Filter filter;
    EXPECT_EQ(ParseHide(c.Text, filter), "");
    EXPECT_EQ(filter.HiddenKinds, c.Kinds);
    EXPECT_EQ(filter.HideRealTime, c.RealTime);
    EXPECT_EQ(filter.HideSystem, c.System);
    EXPECT_EQ(filter.Channels, 0xFFFF);
  }
}

TEST(FilterParse, HideAddsToWhatIsHidden) {
  Filter filter;
  ASSERT_EQ(ParseHide("clock", filter), "");
  ASSERT_EQ(ParseHide("stop", filter), "");
  EXPECT_EQ(filter.HiddenKinds, Bit(MessageKind::Clock) | Bit(MessageKind::Stop));
}

TEST(FilterParse, ChannelTakesListsAndRanges) {
  const std::vector<std::pair<const char*, std::uint16_t>> cases = {
      {"1", 0x0001},   {"16", 0x8000},   {"1,10", 0x0201},         {"1-4", 0x000F},
      {"3-3", 0x0004}, {"1-16", 0xFFFF}, {" 2 , 5-6 ,16", 0x8032}, {"4,1-4", 0x000F},
  };
  for (const auto& [text, channels] : cases) {
    SCOPED_TRACE(text);
    Filter filter;
    EXPECT_EQ(ParseChannels(text, filter), "");
    EXPECT_EQ(filter.Channels, channels);
  }
}

// A bad text says what is wrong and leaves the filter as it was.
TEST(FilterParse, BadTextsSayWhatIsWrong) {
  struct Case {
    bool Hide;  // else --channel
    const char* Text;
    std::string Error;
  };
  const std::vector<Case> cases = {
      {true, "clok", "--hide: unknown kind 'clok'; kinds are " + kKinds},
      {true, "clock,Stop", "--hide: unknown kind 'Stop'; kinds are " + kKinds},
      {true, "", "--hide: no kinds given; kinds are " + kKinds},
      {true, " , ", "--hide: no kinds given; kinds are " + kKinds},
      {true, "clock,,stop", "--hide: an empty kind in 'clock,,stop'"},
      {false, "17", "--channel: 17 is not a channel (1 to 16)"},
      {false, "0", "--channel: 0 is not a channel (1 to 16)"},
      {false, "1-17", "--channel: 17 is not a channel (1 to 16)"},
      {false, "-3", "--channel: -3 is not a channel (1 to 16)"},
      {false, "99999999999", "--channel: 99999999999 is not a channel (1 to 16)"},
      {false, "x", "--channel: 'x' is not a channel number (1 to 16)"},
      {false, "1,2a", "--channel: '2a' is not a channel number (1 to 16)"},
      {false, "+2", "--channel: '+2' is not a channel number (1 to 16)"},
      {false, "5-2", "--channel: the range 5-2 runs backwards; write 2-5"},
      {false, "1-", "--channel: '1-' is neither a channel nor a range like 1-4"},
      {false, "1-2-3", "--channel: '2-3' is not a channel number (1 to 16)"},
      {false, "", "--channel: no channels given (1 to 16)"},
      {false, "1,,2", "--channel: an empty channel in '1,,2'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Filter filter;
    ASSERT_EQ(ParseHide("stop", filter), "");
    ASSERT_EQ(ParseChannels("3", filter), "");
    const Filter before = filter;
    EXPECT_EQ(c.Hide ? ParseHide(c.Text, filter) : ParseChannels(c.Text, filter), c.Error);
    EXPECT_EQ(filter.HiddenKinds, before.HiddenKinds);
    EXPECT_EQ(filter.Channels, before.Channels);
  }
}

TEST(FilterShows, HidesByKindGroupAndChannel) {
  struct Case {
    const char* Hide;
    const char* Channels;
    std::vector<std::uint8_t> Bytes;  // the last message of these is the one shown or not
    bool Shown;
    std::size_t SysExCap = 4;
  };
  const std::vector<Case> cases = {
      {"", "", {0x90, 0x3C, 0x40}, true},
      {"clock", "", {0xF8}, false},
      {"clock", "", {0xFA}, true},
      {"note_on", "", {0x90, 0x3C, 0x40, 0x3E, 0x41}, false},  // by running status too
      {"realtime", "", {0xF8}, false},
      {"realtime", "", {0xFF}, false},
      {"realtime", "", {0xF9}, false},  // undefined, but real-time
      {"realtime", "", {0xF4}, true},   // undefined, system common
      {"realtime", "", {0xF0, 0x41, 0xF7}, true},
      {"system", "", {0xF0, 0x41, 0xF7}, false},
      {"system", "", {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}, false},  // a later SysEx piece
      {"system", "", {0xF2, 0x00, 0x00}, false},
      {"system", "", {0xFE}, false},
      {"system", "", {0xF7}, false},        // stray, but a system byte
      {"system", "", {0xF0, 0x41}, false},  // an Incomplete SysEx
      {"system", "", {0x3C}, true},         // a stray data byte is no system message
      {"system", "", {0x90, 0x3C, 0x40}, true},
      {"sysex", "", {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}, false},
      {"undefined", "", {0xFD}, false},
      {"stray", "", {0x3C}, false},
      {"incomplete", "", {0x90, 0x3C}, false},
      {"incomplete", "", {0x90, 0x3C, 0x40}, true},
      {"", "1-4", {0x93, 0x3C, 0x40}, true},
      {"", "1-4", {0x94, 0x3C, 0x40}, false},
      {"", "1-4", {0xB9, 0x07, 0x64, 0x0A, 0x40}, false},
      {"", "1-4", {0x95, 0x3C}, false},  // an Incomplete message of channel 6
      {"", "1-4", {0xF8}, true},
      {"", "1-4", {0xF0, 0x41, 0xF7}, true},
      {"", "1-4", {0x3C}, true},
      {"", "10", {0x99, 0x24, 0x7F}, true},
      {"clock", "10", {0xF8}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Hide) + " / " + c.Channels + " / " +
                 ::testing::PrintToString(c.Bytes));
    const Filter filter = Make(c.Hide, c.Channels);
    EXPECT_EQ(filter.Shows(ParseLast(c.Bytes, c.SysExCap).View()), c.Shown);
  }
}

TEST(FilterText, SaysWhichFilterIsOnInOneScreenLine) {
  struct Case {
    const char* Hide;
    const char* Channels;
    std::string Text;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"", "1-16", ""},
      {"clock,active_sensing", "1-4", "Filter: hiding clock, active_sensing; channels 1-4"},
      {"active_sensing,clock", "", "Filter: hiding clock, active_sensing"},
      {"", "10", "Filter: channel 10"},
      {"", "16,1,3-5,7", "Filter: channels 1, 3-5, 7, 16"},
      {"system,realtime,stray", "", "Filter: hiding stray, realtime, system"},
      {"note_off,note_on,poly_pressure,control_change,program_change,channel_pressure,"
       "pitch_bend,sysex,realtime",
       "1,3,5,7,9,11,13,15",
       "Filter: hiding note_off, note_on and 7 more; channels 1, 3, 5, 7, 9, 11, 13, 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Hide) + " / " + c.Channels);
    const Filter filter = Make(c.Hide, c.Channels);
    EXPECT_EQ(FilterText(filter), c.Text);
    EXPECT_LE(FilterText(filter).size(), 80u);
  }
}

TEST(FilterText, FitsEightyColumnsWhateverIsHidden) {
  Filter filter;
  std::string all;
  for (int kind = 0; kind < kKindCount; ++kind) {
    all += std::string(KindName(static_cast<MessageKind>(kind))) + ",";
  }
  ASSERT_EQ(ParseHide(all + "realtime,system", filter), "");
  ASSERT_EQ(ParseChannels("1,3,5,7,9,11,13,15", filter), "");
  const std::string text = FilterText(filter);
  EXPECT_LE(text.size(), 80u);
  EXPECT_EQ(text.rfind("Filter: hiding note_off, ", 0), 0u) << text;
  EXPECT_NE(text.find(" more; channels 1, 3, 5, 7, 9, 11, 13, 15"), std::string::npos) << text;
}

TEST(FilterShows, AStatusByteAsTheMessageItBegins) {
  Filter filter;
  ASSERT_EQ(ParseHide("clock,note_off", filter), "");
  ASSERT_EQ(ParseChannels("1-4", filter), "");
  EXPECT_FALSE(filter.ShowsStatus(kClock));
  EXPECT_TRUE(filter.ShowsStatus(kStart));
  EXPECT_FALSE(filter.ShowsStatus(kNoteOff | 2));
  EXPECT_TRUE(filter.ShowsStatus(kNoteOn | 3));
  EXPECT_FALSE(filter.ShowsStatus(kNoteOn | 4));
  EXPECT_TRUE(filter.ShowsStatus(kSystemExclusive));
}

TEST(KindOfStatus, IsTheKindTheParserGives) {
  EXPECT_EQ(KindOfStatus(kNoteOn | 9), MessageKind::NoteOn);
  EXPECT_EQ(KindOfStatus(kPitchBend), MessageKind::PitchBend);
  EXPECT_EQ(KindOfStatus(kSystemExclusive), MessageKind::SysEx);
  EXPECT_EQ(KindOfStatus(kEndOfExclusive), MessageKind::Stray);
  EXPECT_EQ(KindOfStatus(kUndefinedF4), MessageKind::Undefined);
  EXPECT_EQ(KindOfStatus(kUndefinedFD), MessageKind::Undefined);
  EXPECT_EQ(KindOfStatus(kActiveSensing), MessageKind::ActiveSensing);
  EXPECT_EQ(KindOfStatus(kReset), MessageKind::Reset);
}

}  // namespace
}  // namespace varnelodium::midi
