// --dump's formats, filters and live output through the real executable: the parser's messages
// against the event lines, a FIFO whose lines must come while its writer keeps it open, and the
// input that --dump finds by itself.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "support/fifo_writer.h"
#include "support/midi_files.h"
#include "support/program.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

using testing::DumpLine;
using testing::kBinary;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> objects;
  for (const std::string& line : Lines(text)) objects.push_back(Json::parse(line));
  return objects;
}

// The kinds of the objects, in order, with each one's bytes: "note_on 90 3C 40".
std::vector<std::string> KindsAndBytes(const std::vector<Json>& objects) {
  std::vector<std::string> out;
  for (const Json& object : objects) {
    std::string text = object["kind"].get<std::string>();
    for (const Json& byte : object["bytes"]) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", byte.get<int>());
      text += hex;
    }
    out.push_back(text);
  }
  return out;
}

// One stream through every way in: a file, a pipe named by "--midi-in -", and a pipe that --dump
// takes by itself.
TEST(DumpFormats, FileAndPipesGiveTheSameMessages) {
  TempDir dir;
  const std::string input = dir.File("input.raw");
  WriteFile(input, std::string("\x90\x3C\x40\xF8\x3E\x00\xF0\x41\x10\xF7\x40\xB0\x07", 13));
  const std::vector<std::string> expected = {"note_on 90 3C 40",  "clock F8", "note_on 90 3E 00",
                                             "sysex F0 41 10 F7", "stray 40", "incomplete B0 07"};
  for (const std::string& way :
       {"--midi-in " + ShellQuote(input) + " ", "--midi-in - < " + ShellQuote(input) + " ",
        "< " + ShellQuote(input) + " "}) {
    int status = -1;
    const std::string json = RunCommand(kBinary + " -q --dump --format json " + way, &status);
    EXPECT_EQ(status, 0) << way;
    const std::vector<Json> objects = JsonLines(json);
    EXPECT_EQ(KindsAndBytes(objects), expected) << way << json;
    for (const Json& object : objects) {
      EXPECT_GE(object["time"].get<double>(), 0.0) << object;
      EXPECT_LT(object["time"].get<double>(), 60.0) << object;
    }
    ASSERT_EQ(objects.size(), 6u);
    EXPECT_EQ(objects[2]["running_status"], true);
    EXPECT_EQ(objects[0]["note_name"], "C4");

    const std::vector<std::string> messages =
        Lines(RunCommand(kBinary + " -q --dump --format messages " + way, &status));
    EXPECT_EQ(status, 0) << way;
    ASSERT_EQ(messages.size(), expected.size()) << way;
    EXPECT_NE(messages[0].find("note_on"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("C4 (60)"), std::string::npos) << messages[0];
    EXPECT_NE(messages[5].find("incomplete"), std::string::npos) << messages[5];
  }
}

// Standard input taken by itself gives the event lines that "--midi-in -" gives.
TEST(DumpInput, StandardInputIsImpliedAndItsLinesAreUnchanged) {
  int status = -1;
  const std::string implied =
      RunCommand("printf '\\220\\074\\100' | " + kBinary + " --dump 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(implied, DumpLine("90  144  Note ON on Channel 1") + DumpLine("3C   60   Note number") +
                         DumpLine("40   64   Velocity"));
}

TEST(DumpInput, NoInputAtAllIsAUsageError) {
  int status = -1;
  const std::string output = RunCommand(kBinary + " --dump < /dev/null 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(output.find("--dump needs an input"), std::string::npos) << output;
}

// The filter in every format: the event lines lose all the lines of a hidden message, the
// parser's messages the message.
TEST(DumpFilters, HideAndChannelInEveryFormat) {
  TempDir dir;
  const std::string input = dir.File("input.raw");
  // Clock, a note on channel 1, clock, a controller on channel 2, Active Sensing, Start.
  WriteFile(input, std::string("\xF8\x90\x3C\x40\xF8\xB1\x07\x64\xFE\xFA", 10));
  const std::string options =
      " -q --dump --midi-in " + ShellQuote(input) + " --hide clock,active_sensing --channel 2";
  int status = -1;
  EXPECT_EQ(RunCommand(kBinary + options, &status),
            DumpLine("B1  177  Control Change on Channel 2") + DumpLine(" 7    7   Volume") +
                DumpLine("64  100   Value") + DumpLine("FA  250  Start"));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(KindsAndBytes(JsonLines(RunCommand(kBinary + options + " --format json", &status))),
            (std::vector<std::string>{"control_change B1 07 64", "start FA"}));
  const std::vector<std::string> messages =
      Lines(RunCommand(kBinary + options + " --format messages", &status));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("control_change"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("start"), std::string::npos) << messages[1];
  // Without a filter the same file shows everything.
  EXPECT_EQ(
      JsonLines(
          RunCommand(kBinary + " -q --dump --format json --midi-in " + ShellQuote(input), &status))
          .size(),
      6u);
}

// A live input: the writer keeps the FIFO open, so the lines can only come by the flush before
// each wait. The reader waits for them with a bound of 100 ms from the write.
struct LiveCase {
  const char* name;
  const char* format;
  const char* text;  // what the Note On's line holds
};

void PrintTo(const LiveCase& c, std::ostream* out) {
  *out << c.name;
}

class DumpLive : public ::testing::TestWithParam<LiveCase> {};

// Reads what the program writes until `text` has come `count` times or the deadline passes.
bool ReadUntil(int fd, std::string& got, const std::string& text, int count,
               std::chrono::steady_clock::time_point deadline) {
  auto occurrences = [&] {
    int n = 0;
    for (std::size_t at = got.find(text); at != std::string::npos; at = got.find(text, at + 1)) ++n;
    return n;
  };
  while (occurrences() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

TEST_P(DumpLive, ANoteOnReachesTheReaderWhileTheFifoStaysOpen) {
  TempDir dir;
  const std::string fifo = dir.File("midi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string command = "exec " + kBinary + " -q --dump --format " + GetParam().format +
                              " --midi-in " + ShellQuote(fifo) + " 2>/dev/null";
  std::FILE* program = ::popen(command.c_str(), "r");
  ASSERT_NE(program, nullptr);
  const int fd = ::fileno(program);
  std::string got;
  {
    testing::FifoWriter writer(fifo);
    ASSERT_TRUE(writer.Ok());
    // The first Note On shows that the program reads; the second is the one timed.
    ASSERT_TRUE(writer.Write("\x90\x3C\x40"));
    EXPECT_TRUE(ReadUntil(fd, got, GetParam().text, 1, std::chrono::steady_clock::now() + 10s))
        << got;
    ASSERT_TRUE(writer.Write("\x90\x3C\x40"));
    const auto written = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadUntil(fd, got, GetParam().text, 2, written + 100ms))
        << "the line did not come within 100 ms while the writer kept the FIFO open: " << got;
  }
  // The writer has gone: the input ends and so does the program.
  char rest[4096];
  while (std::fread(rest, 1, sizeof rest, program) > 0) {
  }
  EXPECT_EQ(::pclose(program), 0);
}

INSTANTIATE_TEST_SUITE_P(Executable, DumpLive,
                         ::testing::Values(LiveCase{"Lines", "lines", "40   64   Velocity"},
                                           LiveCase{"Messages", "messages", "90 3C 40\n"},
                                           LiveCase{"Json", "json", "\"bytes\":[144,60,64]"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The kind that the MIDI 1.0 parser gives a status line of the decoder.
std::string KindOfStatusLine(const std::string& line) {
  const std::pair<const char*, const char*> kinds[] = {
      {"Note OFF on Channel", "note_off"},
      {"Note ON on Channel", "note_on"},
      {"Poly Key Pressure on Channel", "poly_pressure"},
      {"Control Change on Channel", "control_change"},
      {"Program Change on Channel", "program_change"},
      {"Channel Pressure on Channel", "channel_pressure"},
      {"Pitch Wheel on Channel", "pitch_bend"},
      {"System Exclusive", "sysex"},
  };
  for (const auto& [text, kind] : kinds) {
    if (line.compare(9, std::string(text).size(), text) == 0) return kind;
  }
  return {};
}

// The real MIDI files: every byte that the event lines show belongs to exactly one message of
// json, in order, and the status lines stand for messages of their kind and channel.
TEST(DumpFormats, EveryByteOfTheEventLinesIsInOneMessageOnRealMidiFiles) {
  const std::vector<std::filesystem::path> files = testing::RealMidiFiles();
  ASSERT_FALSE(files.empty()) << "no real MIDI files: set VARNELODIUM_MIDI_FILES (scripts/test "
                                 "does, after scripts/fetch_midi_files.sh) or install mma";
  std::size_t compared = 0;
  for (const auto& file : files) {
    const std::string input = " -q --dump --midi-in " + ShellQuote(file.string());
    int status = -1;
    const std::vector<std::string> lines = Lines(RunCommand(kBinary + input, &status));
    ASSERT_EQ(status, 0) << file;
    const std::vector<Json> messages = JsonLines(RunCommand(kBinary + input + " --format json"));
    // The bytes of the stream as the messages hold them, each with its message's number; a
    // status byte put in front by running status was not in the stream.
    struct Received {
      int Byte;
      std::size_t Message;
      bool First;  // the message's own status byte
    };
    std::vector<Received> stream;
    for (std::size_t m = 0; m < messages.size(); ++m) {
      const Json& bytes = messages[m]["bytes"];
      const bool running = messages[m].value("running_status", false);
      for (std::size_t i = running ? 1 : 0; i < bytes.size(); ++i) {
        stream.push_back({bytes[i].get<int>(), m, i == 0});
      }
    }
    std::size_t at = 0;
    for (const std::string& line : lines) {
      const int byte = std::stoi(line.substr(0, 2), nullptr, 16);
      while (at < stream.size() && stream[at].Byte != byte) ++at;
      ASSERT_LT(at, stream.size()) << file << ": the line " << line << " is in no message";
      const std::string kind = KindOfStatusLine(line);
      if (!kind.empty()) {
        const Json& message = messages[stream[at].Message];
        EXPECT_TRUE(stream[at].First) << file << ": " << line;
        EXPECT_EQ(message["kind"], kind) << file << ": " << line << " " << message;
        const std::string text = line.substr(0, line.find_last_not_of(' ') + 1);
        if (kind != "sysex") {
          EXPECT_EQ(message["channel"].get<int>(), std::stoi(text.substr(text.rfind(' '))))
              << file << ": " << line;
        }
      }
      ++at;
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000u);
}

}  // namespace
}  // namespace varnelodium
