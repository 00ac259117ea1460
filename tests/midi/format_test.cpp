#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "midi/format_json.h"
#include "midi/format_text.h"
#include "midi_support.h"

namespace varnelodium::midi {
namespace {

using std::chrono::microseconds;
using testing::ParseAll;
using testing::Parsed;
using testing::ParseLast;

struct FormatCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;  // the last message of these is formatted
  std::string Json;
  std::string Line;
  std::string Annotation;
  microseconds Time = microseconds(1234567);
  NoteNaming Naming = NoteNaming::MiddleC4;
  std::size_t SysExCap = 4096;
  bool First = false;  // the first message of the bytes instead
};

void PrintTo(const FormatCase& c, std::ostream* out) {
  *out << c.Name;
}

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, WriteTheMessageSo) {
  const FormatCase& c = GetParam();
  const Parsed parsed =
      c.First ? ParseAll(c.Bytes, c.SysExCap).front() : ParseLast(c.Bytes, c.SysExCap);
  std::string json = "(before)";
  JsonFormat(c.Naming).Append(json, parsed.View(), c.Time);
  EXPECT_EQ(json, "(before)" + c.Json + "\n");
  std::string line = "(before)";
  AppendMessageLine(line, parsed.View(), c.Time, c.Naming);
  EXPECT_EQ(line, "(before)" + c.Line + "\n");
  EXPECT_EQ(AnnotationText(parsed.View(), c.Naming), c.Annotation);
}

// A Yamaha SysEx of `length` bytes, F0 and F7 included.
std::vector<std::uint8_t> SysExOfLength(std::uint8_t length) {
  std::vector<std::uint8_t> bytes = {0xF0, 0x43};
  for (std::uint8_t i = 0; i + 3 < length; ++i) bytes.push_back(i);
  bytes.push_back(0xF7);
  return bytes;
}

std::vector<std::uint8_t> LongSysEx() {
  std::vector<std::uint8_t> bytes = {0xF0, 0x43};
  for (std::uint8_t i = 0; i < 22; ++i) bytes.push_back(i);
  bytes.push_back(0xF7);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Message, Formats,
    ::testing::Values(
        FormatCase{"NoteOn",
                   {0x90, 0x3C, 0x40},
                   R"({"time":1.234567,"kind":"note_on","channel":1,"bytes":[144,60,64],)"
                   R"("note":60,"note_name":"C4","velocity":64})",
                   "   1.234  note_on           ch 1   C4 (60) velocity 64        90 3C 40",
                   "C4 vel 64"},
        FormatCase{"NoteOnAsMiddleC3",
                   {0x90, 0x3D, 0x40},
                   R"({"time":1.234567,"kind":"note_on","channel":1,"bytes":[144,61,64],)"
                   R"("note":61,"note_name":"C#3","velocity":64})",
                   "   1.234  note_on           ch 1   C#3 (61) velocity 64       90 3D 40",
                   "C#3 vel 64",
                   microseconds(1234567),
                   NoteNaming::MiddleC3},
        FormatCase{"NoteOnOfVelocityZeroByRunningStatus",
                   {0x9F, 0x3C, 0x40, 0x40, 0x00},
                   R"({"time":0.000000,"kind":"note_on","channel":16,"bytes":[159,64,0],)"
                   R"("running_status":true,"note":64,"note_name":"E4","velocity":0})",
                   "   0.000  note_on           ch 16  E4 (64) velocity 0 (off)   9F 40 00",
                   "E4 = Note OFF",
                   microseconds(0)},
        FormatCase{"NoteOff",
                   {0x85, 0x00, 0x7F},
                   R"({"time":1.234567,"kind":"note_off","channel":6,"bytes":[133,0,127],)"
                   R"("note":0,"note_name":"C-1","velocity":127})",
                   "   1.234  note_off          ch 6   C-1 (0) velocity 127       85 00 7F",
                   "C-1 Note OFF vel 127"},
        FormatCase{"PolyPressure",
                   {0xA0, 0x7F, 0x10},
                   R"({"time":1.234567,"kind":"poly_pressure","channel":1,"bytes":[160,127,16],)"
                   R"("note":127,"note_name":"G9","pressure":16})",
                   "   1.234  poly_pressure     ch 1   G9 (127) pressure 16       A0 7F 10",
                   "G9 pressure 16"},
        FormatCase{"Sustain",
                   {0xB0, 0x40, 0x7F},
                   R"({"time":1.234567,"kind":"control_change","channel":1,"bytes":[176,64,127],)"
                   R"("controller":64,"controller_name":"Sustain","value":127})",
                   "   1.234  control_change    ch 1   Sustain (64) value 127     B0 40 7F",
                   "Sustain 127"},
        FormatCase{"ControllerOfALongName",
                   {0xB9, 0x58, 0x7F},
                   R"({"time":1.234567,"kind":"control_change","channel":10,"bytes":[185,88,127],)"
                   R"("controller":88,"controller_name":"High Resolution Velocity Prefix",)"
                   R"("value":127})",
                   "   1.234  control_change    ch 10  High Resolution Velocity Prefix (88) "
                   "value 127 B9 58 7F",
                   "High Resolution Velocity 127"},
        FormatCase{"ProgramChange",
                   {0xC2, 0x05},
                   R"({"time":1.234567,"kind":"program_change","channel":3,"bytes":[194,5],)"
                   R"("program":5})",
                   "   1.234  program_change    ch 3   program 5                  C2 05",
                   "program 5"},
        FormatCase{"ChannelPressure",
                   {0xD0, 0x40},
                   R"({"time":1.234567,"kind":"channel_pressure","channel":1,"bytes":[208,64],)"
                   R"("pressure":64})",
                   "   1.234  channel_pressure  ch 1   pressure 64                D0 40",
                   "pressure 64"},
        FormatCase{"PitchBendDown",
                   {0xE0, 0x2E, 0x36},
                   R"({"time":1.234567,"kind":"pitch_bend","channel":1,"bytes":[224,46,54],)"
                   R"("bend":-1234})",
                   "   1.234  pitch_bend        ch 1   bend -1234                 E0 2E 36",
                   "bend -1234"},
        FormatCase{"PitchBendFullyUp",
                   {0xE0, 0x7F, 0x7F},
                   R"({"time":1.234567,"kind":"pitch_bend","channel":1,"bytes":[224,127,127],)"
                   R"("bend":8191})",
                   "   1.234  pitch_bend        ch 1   bend 8191                  E0 7F 7F",
                   "bend 8191"},
        FormatCase{"PitchBendFullyDown",
                   {0xE0, 0x00, 0x00},
                   R"({"time":1.234567,"kind":"pitch_bend","channel":1,"bytes":[224,0,0],)"
                   R"("bend":-8192})",
                   "   1.234  pitch_bend        ch 1   bend -8192                 E0 00 00",
                   "bend -8192"},
        FormatCase{
            "SysExOfAOneByteId",
            {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7},
            R"({"time":1.234567,"kind":"sysex","bytes":[240,65,16,66,18,247],)"
            R"("length":6,"manufacturer_id":"41","manufacturer":"Roland"})",
            "   1.234  sysex                    6 bytes Roland             F0 41 10 42 12 F7",
            "SysEx 6 bytes Roland"},
        FormatCase{
            "SysExOfAThreeByteId",
            {0xF0, 0x00, 0x20, 0x29, 0x02, 0xF7},
            R"({"time":1.234567,"kind":"sysex","bytes":[240,0,32,41,2,247],)"
            R"("length":6,"manufacturer_id":"00 20 29","manufacturer":"Focusrite/Novation"})",
            "   1.234  sysex                    6 bytes Focusrite/Novation F0 00 20 29 02 F7",
            "SysEx 6 bytes Focusrite/Nova"},
        FormatCase{"SysExOfAnUnknownId",
                   {0xF0, 0x55, 0x01, 0xF7},
                   R"({"time":1.234567,"kind":"sysex","bytes":[240,85,1,247],)"
                   R"("length":4,"manufacturer_id":"55"})",
                   "   1.234  sysex                    4 bytes                    F0 55 01 F7",
                   "SysEx 4 bytes"},
        FormatCase{"EmptySysEx",
                   {0xF0, 0xF7},
                   R"({"time":1.234567,"kind":"sysex","bytes":[240,247],"length":2})",
                   "   1.234  sysex                    2 bytes                    F0 F7",
                   "SysEx 2 bytes"},
        FormatCase{"SysExOfMoreBytesThanALineShows", LongSysEx(),
                   R"({"time":1.234567,"kind":"sysex","bytes":[240,67,0,1,2,3,4,5,6,7,8,9,10,)"
                   R"(11,12,13,14,15,16,17,18,19,20,21,247],"length":25,"manufacturer_id":"43",)"
                   R"("manufacturer":"Yamaha"})",
                   "   1.234  sysex                    25 bytes Yamaha            "
                   "F0 43 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D ...",
                   "SysEx 25 bytes Yamaha"},
        // A line shows 16 bytes: a message of 16 is shown whole, one of 17 is marked as cut.
        FormatCase{"SysExOfAsManyBytesAsALineShows", SysExOfLength(16),
                   R"({"time":1.234567,"kind":"sysex","bytes":[240,67,0,1,2,3,4,5,6,7,8,9,10,)"
                   R"(11,12,247],"length":16,"manufacturer_id":"43","manufacturer":"Yamaha"})",
                   "   1.234  sysex                    16 bytes Yamaha            "
                   "F0 43 00 01 02 03 04 05 06 07 08 09 0A 0B 0C F7",
                   "SysEx 16 bytes Yamaha"},
        FormatCase{"SysExOfOneByteMoreThanALineShows", SysExOfLength(17),
                   R"({"time":1.234567,"kind":"sysex","bytes":[240,67,0,1,2,3,4,5,6,7,8,9,10,)"
                   R"(11,12,13,247],"length":17,"manufacturer_id":"43","manufacturer":"Yamaha"})",
                   "   1.234  sysex                    17 bytes Yamaha            "
                   "F0 43 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D ...",
                   "SysEx 17 bytes Yamaha"},
        FormatCase{"FirstPieceOfALongSysEx",
                   {0xF0, 0x7E, 0x7F, 0x06, 0x01},
                   R"({"time":1.234567,"kind":"sysex","bytes":[240,126,127,6],"continues":true,)"
                   R"("length":4,"manufacturer_id":"7E","manufacturer":"Universal Non-Real Time"})",
                   "   1.234  sysex                    4 bytes Universal Non-Real Time, more F0 "
                   "7E 7F 06",
                   "SysEx 4 bytes Universal Non-",
                   microseconds(1234567),
                   NoteNaming::MiddleC4,
                   4,
                   true},
        FormatCase{"LastPieceOfALongSysEx",
                   {0xF0, 0x41, 0x01, 0x02, 0x03, 0xF7},
                   R"({"time":1.234567,"kind":"sysex","bytes":[3,247],"length":2})",
                   "   1.234  sysex                    2 bytes                    03 F7",
                   "SysEx 2 bytes",
                   microseconds(1234567),
                   NoteNaming::MiddleC4,
                   4},
        FormatCase{"MtcQuarterFrame",
                   {0xF1, 0x25},
                   R"({"time":1.234567,"kind":"mtc_quarter_frame","bytes":[241,37],)"
                   R"("mtc_type":2,"mtc_value":5})",
                   "   1.234  mtc_quarter_frame        seconds low 5              F1 25",
                   "MTC seconds low 5"},
        FormatCase{"SongPosition",
                   {0xF2, 0x10, 0x01},
                   R"({"time":1.234567,"kind":"song_position","bytes":[242,16,1],)"
                   R"("song_position":144})",
                   "   1.234  song_position            144 beats                  F2 10 01",
                   "pos 144 beats"},
        FormatCase{"SongSelect",
                   {0xF3, 0x07},
                   R"({"time":1.234567,"kind":"song_select","bytes":[243,7],"song":7})",
                   "   1.234  song_select              song 7                     F3 07",
                   "song 7"},
        FormatCase{"TuneRequest",
                   {0xF6},
                   R"({"time":1.234567,"kind":"tune_request","bytes":[246]})",
                   "   1.234  tune_request                                        F6",
                   "Tune Request"},
        FormatCase{"Clock",
                   {0xF8},
                   R"({"time":12.345678,"kind":"clock","bytes":[248]})",
                   "  12.345  clock                                               F8",
                   "Clock",
                   microseconds(12345678)},
        FormatCase{"ActiveSensingAfterAnHour",
                   {0xFE},
                   R"({"time":3723.500000,"kind":"active_sensing","bytes":[254]})",
                   "3723.500  active_sensing                                      FE",
                   "Active Sensing",
                   microseconds(3723500000)},
        FormatCase{"Undefined",
                   {0xF5},
                   R"({"time":1.234567,"kind":"undefined","bytes":[245]})",
                   "   1.234  undefined                                           F5",
                   "undefined F5"},
        FormatCase{"StrayData",
                   {0x3C},
                   R"({"time":1.234567,"kind":"stray","bytes":[60]})",
                   "   1.234  stray                                               3C",
                   "stray data 3C"},
        FormatCase{"StrayEndOfExclusive",
                   {0xF7},
                   R"({"time":1.234567,"kind":"stray","bytes":[247]})",
                   "   1.234  stray                                               F7",
                   "stray F7"},
        FormatCase{"IncompleteChannelMessage",
                   {0x93, 0x3C, 0x40, 0x3E},
                   R"({"time":1.234567,"kind":"incomplete","channel":4,"bytes":[147,62],)"
                   R"("running_status":true,"length":2})",
                   "   1.234  incomplete        ch 4   2 bytes                    93 3E",
                   "incomplete, 2 bytes"},
        FormatCase{"IncompleteSystemCommon",
                   {0xF2},
                   R"({"time":1.234567,"kind":"incomplete","bytes":[242],"length":1})",
                   "   1.234  incomplete               1 byte                     F2",
                   "incomplete, 1 byte"}),
    [](const auto& p) { return std::string(p.param.Name); });

// The source may hold any text: quotes, backslashes, control characters, invalid UTF-8.
TEST(JsonFormat, EscapesTheSource) {
  const std::string source = "in \"1\"\\\n\t\x01 \xC3\xA9 \xFF";
  const Parsed clock = ParseLast({0xF8});
  std::string line;
  JsonFormat(NoteNaming::MiddleC4, source).Append(line, clock.View(), microseconds(5));
  ASSERT_EQ(line.back(), '\n');
  const nlohmann::json parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["source"], "in \"1\"\\\n\t\x01 \xC3\xA9 \xEF\xBF\xBD");
  EXPECT_EQ(parsed["kind"], "clock");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

// DEL and the C1 controls (U+0080 to U+009F, which some terminals act on) are valid in a JSON
// string but go out as \u escapes, so that a line shown on a terminal cannot drive it.
TEST(JsonFormat, EscapesTheControlsATerminalActsOn) {
  const std::string source = std::string("keys\x7f\xC2\x9B") + "2J \xC3\xA9";
  const Parsed clock = ParseLast({0xF8});
  std::string line;
  JsonFormat(NoteNaming::MiddleC4, source).Append(line, clock.View(), microseconds(5));
  EXPECT_NE(line.find("\"source\":\"keys\\u007f\\u009b2J \xC3\xA9\""), std::string::npos) << line;
  EXPECT_EQ(nlohmann::json::parse(line)["source"], source);
  EXPECT_EQ(WithTerminalControlsEscaped("\"a\xC2\x80\xC2\x9F\xC2\xA0\x7F\""),
            "\"a\\u0080\\u009f\xC2\xA0\\u007f\"");
}

// A source of any length (a long input path, say), where the line is gathered in pieces: each
// line, from the shortest message to a long SysEx with its maker, is one valid JSON object.
TEST(JsonFormat, LinesHoldSourcesOfAnyLength) {
  std::vector<std::uint8_t> sysex = {0xF0, 0x00, 0x20, 0x29};
  sysex.insert(sysex.end(), 1000, 0x11);
  sysex.push_back(0xF7);
  const std::vector<Parsed> messages = {ParseLast({0xF8}), ParseLast({0x90, 60, 64}),
                                        ParseLast({0xB0, 7, 100}), ParseLast(sysex)};
  for (const std::size_t length :
       {1u, 480u, 490u, 500u, 505u, 510u, 511u, 512u, 513u, 600u, 1023u, 1024u, 5000u}) {
    std::string source;
    for (std::size_t i = 0; source.size() < length; ++i) source += static_cast<char>('a' + i % 26);
    const JsonFormat format(NoteNaming::MiddleC4, source);
    for (const Parsed& m : messages) {
      std::string line;
      format.Append(line, m.View(), microseconds(123456789));
      SCOPED_TRACE("source of " + std::to_string(length) + " bytes: " + line.substr(0, 120));
      ASSERT_EQ(line.find('\n'), line.size() - 1);
      const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
      ASSERT_FALSE(parsed.is_discarded());
      EXPECT_EQ(parsed["source"], source);
      EXPECT_EQ(parsed["bytes"].get<std::vector<std::uint8_t>>(), m.Bytes);
    }
  }
}

// A seeded random stream with a small SysEx cap: every line parses back as one JSON object whose
// fields agree with the message, every line for people is one line, and every annotation fits.
TEST(Formats, EveryMessageOfARandomStreamFormatsSoundly) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> input;
  for (int i = 0; i < 20000; ++i) {
    const int status = static_cast<int>(random() % 3) == 0;
    input.push_back(static_cast<std::uint8_t>(status ? 0x80 + random() % 128 : random() % 128));
  }
  const JsonFormat format(NoteNaming::MiddleC3, "a \"source\"");
  for (const Parsed& m : ParseAll(input, 40)) {
    const Message message = m.View();
    std::string json;
    format.Append(json, message, microseconds(987654321));
    SCOPED_TRACE(json);
    ASSERT_EQ(json.find('\n'), json.size() - 1);
    const nlohmann::json parsed = nlohmann::json::parse(json);
    EXPECT_DOUBLE_EQ(parsed["time"].get<double>(), 987.654321);
    EXPECT_EQ(parsed["source"], "a \"source\"");
    EXPECT_EQ(parsed["kind"], KindName(message.Kind));
    EXPECT_EQ(parsed["bytes"].get<std::vector<std::uint8_t>>(), m.Bytes);
    EXPECT_EQ(parsed.contains("channel"), HasChannel(message));
    if (HasChannel(message)) {
      EXPECT_EQ(parsed["channel"], message.Channel + 1);
    }
    EXPECT_EQ(parsed.value("running_status", false), message.RunningStatus);
    EXPECT_EQ(parsed.value("continues", false), message.Continues);
    switch (message.Kind) {
      case MessageKind::NoteOn:
      case MessageKind::NoteOff:
        EXPECT_EQ(parsed["note"], m.Bytes[1]);
        EXPECT_EQ(parsed["note_name"], NoteName(m.Bytes[1], NoteNaming::MiddleC3));
        EXPECT_EQ(parsed["velocity"], m.Bytes[2]);
        break;
      case MessageKind::ControlChange:
        EXPECT_EQ(parsed["controller_name"], ControllerName(m.Bytes[1]));
        EXPECT_EQ(parsed["value"], m.Bytes[2]);
        break;
      case MessageKind::PitchBend:
        EXPECT_EQ(parsed["bend"], (m.Bytes[1] | m.Bytes[2] << 7) - 8192);
        break;
      case MessageKind::SysEx:
      case MessageKind::Incomplete:
        EXPECT_EQ(parsed["length"], m.Bytes.size());
        break;
      default:
        break;
    }

    std::string line;
    AppendMessageLine(line, message, microseconds(987654321), NoteNaming::MiddleC3);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.rfind(" 987.654  ", 0), 0u);
    EXPECT_LE(AnnotationText(message, NoteNaming::MiddleC3).size(), kAnnotationWidth);
  }
}

}  // namespace
}  // namespace varnelodium::midi
