// The MIDI file reader on real files, against midicsv's reading of the same files turned into wire
// bytes and times by a routine of this test's own. The files are the examples of Debian's mma
// package: installed, or unpacked into the directory named by VARNELODIUM_MIDI_FILES
// (scripts/fetch_midi_files.sh does that).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "midi/smf_reader.h"
#include "support/midi_files.h"

namespace varnelodium::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The shell exits with 127 when it can't find a command, and system() returns the wait status,
// which holds the exit code in its high byte: hence 127 * 256. Any other status, even an error
// from midicsv on its empty input, counts as installed.
bool HaveMidicsv() {
  return std::system("midicsv -u >/dev/null 2>&1 </dev/null") != 127 * 256;
}

// The command's exit status is dropped. A command that can't run or prints nothing yields an empty
// string, which ParseCsv turns into a Division of 0.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    ::pclose(pipe);
  }
  return out;
}

struct Expected {
  std::uint64_t Tick;
  Bytes Message;
};

struct Expectation {
  // Ticks per quarter note; stays 0 when no Header record was read.
  unsigned Division = 0;
  std::vector<Expected> Messages;           // in midicsv's order: track by track
  std::map<std::uint64_t, unsigned> Tempi;  // tick -> the last tempo set at it
};

// One midicsv record: "track, tick, type, values..."; text values are not needed.
Expectation ParseCsv(const std::string& csv) {
  Expectation expectation;
  std::istringstream lines(csv);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');) {
      const std::size_t first = field.find_first_not_of(' ');
      fields.push_back(first == std::string::npos ? std::string() : field.substr(first));
    }
    // Must come before the tick is read, as stoull throws on a missing or empty number.
    if (fields.size() < 3) continue;
    const std::uint64_t tick = std::stoull(fields[1]);
    const std::string& type = fields[2];
    // The status byte for channel 0, and how many data bytes follow it.
    static const std::map<std::string, std::pair<int, int>> kChannel = {
        {"Note_off_c", {0x80, 2}}, {"Note_on_c", {0x90, 2}}, {"Poly_aftertouch_c", {0xA0, 2}},
        {"Control_c", {0xB0, 2}},  {"Program_c", {0xC0, 1}}, {"Channel_aftertouch_c", {0xD0, 1}},
    };
    static const char* const kOthers[] = {"Header", "Tempo", "Pitch_bend_c", "System_exclusive",
                                          "System_exclusive_packet"};
    if (!kChannel.contains(type) &&
        std::find(std::begin(kOthers), std::end(kOthers), type) == std::end(kOthers)) {
      continue;  // meta events and the like: not on the wire
    }
    // Only the kinds let through above get here. Their values are all numbers, while the text of a
    // meta event would make stol throw.
    std::vector<long> values;
    for (std::size_t i = 3; i < fields.size(); ++i) values.push_back(std::stol(fields[i]));
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(values.at(i)); };
    if (type == "Header") {
      expectation.Division = static_cast<unsigned>(values.at(2));
    } else if (type == "Tempo") {
      // A later record for the same tick replaces the earlier one, and the map puts tempi from all
      // tracks in tick order, as MillisecondsOf needs.
      expectation.Tempi[tick] = static_cast<unsigned>(values.at(0));
    } else if (auto found = kChannel.find(type); found != kChannel.end()) {
      // Values 2, 60, 64 of a Note_on_c give 0x90 | 2, so the message is 92 3C 40.
      Bytes message = {static_cast<std::uint8_t>(found->second.first | byte(0))};
      for (int i = 0; i < found->second.second; ++i) message.push_back(byte(1 + i));
      expectation.Messages.push_back({tick, message});
    } else if (type == "Pitch_bend_c") {
      // The 14-bit value goes out low seven bits first: 8192 becomes 00 40.
      const long value = values.at(1);
      expectation.Messages.push_back(
          {tick,
           {static_cast<std::uint8_t>(0xE0 | byte(0)), static_cast<std::uint8_t>(value & 0x7F),
            static_cast<std::uint8_t>(value >> 7)}});
    } else if (type == "System_exclusive" || type == "System_exclusive_packet") {
      Bytes message;
      if (type == "System_exclusive") message.push_back(0xF0);
      // Value 0 is the length, so the data starts at 1. A packet gets no F0 because it carries on
      // or escapes bytes, and an empty one makes no message.
      for (std::size_t i = 1; i < values.size(); ++i) message.push_back(byte(i));
      if (!message.empty()) expectation.Messages.push_back({tick, message});
    }
  }
  return expectation;
}

// Adds up the stretches between tempo changes, at 500 ms per quarter note until the first. With
// Division 480 and a tempo of 250000 at tick 960, tick 1440 is at 960 * 500 / 480 + 480 * 250 /
// 480 = 1250 ms. Division must not be 0.
double MillisecondsOf(const Expectation& expectation, std::uint64_t tick) {
  double ms = 0;
  std::uint64_t from = 0;
  double per_tick = 500.0 / expectation.Division;
  for (const auto& [at, tempo] : expectation.Tempi) {
    if (at > tick) break;
    ms += static_cast<double>(at - from) * per_tick;
    from = at;
    // Tempo is in microseconds per quarter note; dividing by 1000 makes it milliseconds.
    per_tick = tempo / 1000.0 / expectation.Division;
  }
  return ms + static_cast<double>(tick - from) * per_tick;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(SmfRealFiles, WireBytesAndTimesMatchMidicsv) {
  const std::vector<fs::path> files = RealMidiFiles();
  // In CI the files and midicsv are always there: their absence is a fault of the run.
  const char* ci = std::getenv("CI");
  const bool mustRun = ci != nullptr && std::string_view(ci) == "true";
  if (files.empty()) {
    const char* missing =
        "no real MIDI files: install Debian's mma package, or unpack it with "
        "scripts/fetch_midi_files.sh DIR and set VARNELODIUM_MIDI_FILES=DIR";
    if (mustRun) FAIL() << missing;
    GTEST_SKIP() << missing;
  }
  if (!HaveMidicsv()) {
    if (mustRun) FAIL() << "midicsv is not installed (Debian package midicsv)";
    GTEST_SKIP() << "midicsv is not installed (Debian package midicsv)";
  }
  std::size_t compared = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    Expectation expected = ParseCsv(CommandOutput("midicsv '" + file.string() + "' 2>/dev/null"));
    // From 0x8000 up the division means SMPTE frames, not ticks per quarter note, which
    // MillisecondsOf can't convert.
    if (expected.Division == 0 || expected.Division >= 0x8000) continue;
    // Merges the tracks by time. The sort must be stable, so that messages at one tick stay in
    // track order and compare index by index.
    std::stable_sort(expected.Messages.begin(), expected.Messages.end(),
                     [](const Expected& a, const Expected& b) { return a.Tick < b.Tick; });
    const TimedMessages got = ReadSmf(ReadFile(file));
    // Fatal, since the loop below indexes both lists by the same number.
    ASSERT_EQ(got.Messages.size(), expected.Messages.size());
    for (std::size_t i = 0; i < expected.Messages.size(); ++i) {
      const auto bytes = got.BytesOf(i);
      ASSERT_EQ(Bytes(bytes.begin(), bytes.end()), expected.Messages[i].Message) << "message " << i;
      const double ms = std::chrono::duration<double, std::milli>(got.Messages[i].Time).count();
      ASSERT_NEAR(ms, MillisecondsOf(expected, expected.Messages[i].Tick), 0.001)
          << "message " << i;
    }
    ++compared;
  }
  // Without this, a run in which every file was skipped would pass.
  EXPECT_GT(compared, 0u);
  std::printf("compared %zu real MIDI files with midicsv\n", compared);
}

}  // namespace
}  // namespace varnelodium::testing
