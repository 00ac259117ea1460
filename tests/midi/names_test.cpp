#include "midi/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_support.h"

namespace varnelodium::midi {
namespace {

TEST(KindNames, EveryKindHasItsNameAndBack) {
  const char* const kNames[kKindCount] = {
      "note_off",       "note_on",        "poly_pressure",
      "control_change", "program_change", "channel_pressure",
      "pitch_bend",     "sysex",          "mtc_quarter_frame",
      "song_position",  "song_select",    "tune_request",
      "clock",          "start",          "continue",
      "stop",           "active_sensing", "reset",
      "undefined",      "stray",          "incomplete",
  };
  for (int i = 0; i < kKindCount; ++i) {
    const auto kind = static_cast<MessageKind>(i);
    EXPECT_EQ(KindName(kind), kNames[i]);
    EXPECT_EQ(KindFromName(kNames[i]), kind);
  }
  for (const char* name : {"", "clok", "Clock", "note on", "realtime", "system"}) {
    EXPECT_EQ(KindFromName(name), std::nullopt) << name;
  }
}

TEST(NoteNames, NameNotesInBothConventions) {
  struct Case {
    int Note;
    NoteNaming Naming;
    const char* Name;
  };
  const std::vector<Case> cases = {
      {60, NoteNaming::MiddleC4, "C4"},  {61, NoteNaming::MiddleC4, "C#4"},
      {69, NoteNaming::MiddleC4, "A4"},  {0, NoteNaming::MiddleC4, "C-1"},
      {11, NoteNaming::MiddleC4, "B-1"}, {127, NoteNaming::MiddleC4, "G9"},
      {60, NoteNaming::MiddleC3, "C3"},  {70, NoteNaming::MiddleC3, "A#3"},
      {0, NoteNaming::MiddleC3, "C-2"},  {13, NoteNaming::MiddleC3, "C#-1"},
      {127, NoteNaming::MiddleC3, "G8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NoteName(c.Note, c.Naming), c.Name) << c.Note;
  }
}

TEST(NoteNames, MiddleCTextChoosesTheConvention) {
  EXPECT_EQ(NoteNamingFromText("C4"), NoteNaming::MiddleC4);
  EXPECT_EQ(NoteNamingFromText("c4"), NoteNaming::MiddleC4);
  EXPECT_EQ(NoteNamingFromText("C3"), NoteNaming::MiddleC3);
  for (const char* text : {"", "C5", "C", "60", "C4 "}) {
    EXPECT_EQ(NoteNamingFromText(text), std::nullopt) << text;
  }
}

TEST(ControllerNames, NameTheMidiControllerList) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "Bank Select"},     {1, "Modulation Wheel"},
      {3, "Undefined"},       {6, "Data Entry MSB"},
      {7, "Channel Volume"},  {10, "Pan"},
      {11, "Expression"},     {32, "Bank Select LSB"},
      {38, "Data Entry LSB"}, {64, "Sustain"},
      {66, "Sostenuto"},      {74, "Brightness"},
      {91, "Reverb Depth"},   {93, "Chorus Depth"},
      {100, "RPN LSB"},       {101, "RPN MSB"},
      {102, "Undefined"},     {119, "Undefined"},
      {120, "All Sound Off"}, {121, "Reset All Controllers"},
      {123, "All Notes Off"}, {127, "Poly Mode On"},
  };
  for (const auto& [controller, name] : cases) {
    EXPECT_EQ(ControllerName(controller), name) << controller;
  }
}

TEST(ManufacturerNames, KnowOneAndThreeByteIds) {
  struct Case {
    std::vector<std::uint8_t> Body;  // the bytes after F0
    std::size_t IdLength;
    const char* Name;
  };
  const std::vector<Case> cases = {
      {{0x41, 0x10, 0x42}, 1, "Roland"},
      {{0x43}, 1, "Yamaha"},
      {{0x42, 0x30}, 1, "Korg"},
      {{0x7E, 0x7F, 0x06, 0x01}, 1, "Universal Non-Real Time"},
      {{0x7F, 0x7F}, 1, "Universal Real Time"},
      {{0x00, 0x20, 0x29, 0x02}, 3, "Focusrite/Novation"},
      {{0x00, 0x21, 0x09}, 3, "Native Instruments"},
      {{0x00, 0x41, 0x00}, 3, ""},  // three bytes, and not one-byte Roland
      {{0x55}, 1, ""},
      {{0x00, 0x20}, 0, ""},  // cut short
      {{0x00, 0x20, 0xF7}, 0, ""},
      {{0xF7}, 0, ""},
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Body));
    EXPECT_EQ(ManufacturerIdLength(c.Body), c.IdLength);
    EXPECT_EQ(ManufacturerName(c.Body), c.Name);
  }
}

}  // namespace
}  // namespace varnelodium::midi
