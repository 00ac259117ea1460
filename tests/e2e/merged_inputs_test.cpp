// Several inputs through the real executable: --midi-in twice or as a comma list, merged message
// by message, each message of --format json and messages with its source.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using Json = nlohmann::json;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

using testing::kBinary;

// Valid MIDI of every shape the merge has to keep whole: notes with and without running status,
// program changes, SysEx of up to 300 bytes, song positions, and clock bytes inside messages.
std::string Traffic(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  const auto pick = [&random](int below) {
    return static_cast<int>(random() % static_cast<unsigned>(below));
  };
  std::string bytes;
  const auto add = [&](int byte) {
    bytes += static_cast<char>(byte);
    if (pick(20) == 0) bytes += '\xF8';  // real-time, wherever it comes
  };
  while (bytes.size() < size) {
    switch (pick(5)) {
      case 0:
      case 1: {
        const int status = 0x90 | pick(16);
        add(status);
        for (int note = pick(6) + 1; note > 0; --note) {  // then running status
          add(pick(128));
          add(pick(128));
        }
        break;
      }
      case 2:
        add(0xC0 | pick(16));
        add(pick(128));
        break;
      case 3:
        add(0xF0);
        for (int length = pick(300); length > 0; --length) add(pick(128));
        add(0xF7);
        break;
      default:
        add(0xF2);
        add(pick(128));
        add(pick(128));
        break;
    }
  }
  return bytes;
}

std::vector<Json> MergedJsonLines(const std::string& text) {
  std::vector<Json> objects;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) objects.push_back(Json::parse(line));
  return objects;
}

// A message as its kind and bytes, what no merge may change.
std::string KindAndBytes(const Json& object) {
  return object["kind"].get<std::string>() + " " + object["bytes"].dump();
}

TEST(MergedInputs, EachInputsMessagesArriveWholeInOrderWithTheirSource) {
  TempDir dir;
  const std::string a = dir / "keys.raw";
  const std::string b = dir / "pads.raw";
  // Larger than the merge's reads, so that they end inside messages.
  WriteFile(a, Traffic(1, 20000));
  WriteFile(b, Traffic(2, 15000));
  std::map<std::string, std::vector<std::string>> alone;
  for (const std::string& input : {a, b}) {
    for (const Json& object :
         MergedJsonLines(RunCommand(kBinary + " -q --dump --format json --midi-in " +
                                    ShellQuote(input) + " 2>/dev/null"))) {
      EXPECT_FALSE(object.contains("source")) << "one input has no source";
      alone[input].push_back(KindAndBytes(object));
    }
  }
  ASSERT_GT(alone[a].size(), 1000u);
  for (const std::string& options : {"--midi-in " + ShellQuote(a) + " --midi-in " + ShellQuote(b),
                                     "--midi-in " + ShellQuote(a + "," + b)}) {
    int status = -1;
    const std::string output =
        RunCommand(kBinary + " -q --dump --format json " + options + " 2>&1", &status);
    EXPECT_EQ(status, 0) << output.substr(0, 500);
    std::map<std::string, std::vector<std::string>> merged;
    bool interleaved = false;
    std::string last;
    for (const Json& object : MergedJsonLines(output)) {
      const std::string source = object.at("source").get<std::string>();
      interleaved = interleaved || (!last.empty() && source != last);
      last = source;
      merged[source].push_back(KindAndBytes(object));
    }
    EXPECT_TRUE(interleaved) << options;
    EXPECT_EQ(merged.size(), 2u) << options;
    EXPECT_EQ(merged[a], alone[a]) << options;
    EXPECT_EQ(merged[b], alone[b]) << options;
  }
}

TEST(MergedInputs, MessagesNameTheirSourceAndTheEventLinesStayAsTheyAre) {
  TempDir dir;
  const std::string a = dir / "a.raw";
  const std::string b = dir / "b.raw";
  WriteFile(a, std::string("\x90\x3C\x40\x3E\x40", 5));
  WriteFile(b, std::string("\xC3\x05", 2));
  const std::string both = ShellQuote(a) + " --midi-in " + ShellQuote(b);
  const std::string messages =
      RunCommand(kBinary + " -q --dump --format messages --midi-in " + both + " 2>&1");
  std::istringstream in(messages);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << messages;
  EXPECT_TRUE(lines[0].ends_with("90 3C 40  " + a)) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("90 3E 40  " + a)) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("C3 05  " + b)) << lines[2];
  // The event lines carry no source: the same lines as the bytes one after the other give.
  const std::string joined = dir / "joined.raw";
  WriteFile(joined, std::string("\x90\x3C\x40\x3E\x40\xC3\x05", 7));
  EXPECT_EQ(RunCommand(kBinary + " -q --dump --midi-in " + both + " 2>&1"),
            RunCommand(kBinary + " -q --dump --midi-in " + ShellQuote(joined) + " 2>&1"));
}

// The messages of --format json from inputs a and b merged hold each input's messages as the
// input alone gives them; what has no source is the merge's own: bytes that mean nothing.
void ExpectEachInputsMessages(const std::string& a, const std::string& b) {
  std::map<std::string, std::vector<std::string>> alone;
  for (const std::string& input : {a, b}) {
    for (const Json& object :
         MergedJsonLines(RunCommand(kBinary + " -q --dump --format json --midi-in " +
                                    ShellQuote(input) + " 2>/dev/null"))) {
      alone[input].push_back(KindAndBytes(object));
    }
  }
  std::map<std::string, std::vector<std::string>> merged;
  for (const Json& object :
       MergedJsonLines(RunCommand(kBinary + " -q --dump --format json --midi-in " + ShellQuote(a) +
                                  " --midi-in " + ShellQuote(b) + " 2>/dev/null"))) {
    merged[object.contains("source") ? object["source"].get<std::string>() : ""].push_back(
        KindAndBytes(object));
  }
  EXPECT_EQ(merged[a], alone[a]);
  EXPECT_EQ(merged[b], alone[b]);
  for (const std::string& own : merged[""]) {
    EXPECT_TRUE(own == "stray [247]" || own == "undefined [245]") << own;
  }
}

struct StrayCase {
  const char* Name;
  std::string A;  // read before B
  std::string B;
};

void PrintTo(const StrayCase& c, std::ostream* out) {
  *out << c.Name;
}

class MergedStray : public ::testing::TestWithParam<StrayCase> {};

// A data byte that no status claims on its input (0x55 here) stays so in the merged stream, in
// both views of it: the event lines show it on no line, as the decoder shows such a byte, and the
// MIDI parser reads it as a stray of its input.
TEST_P(MergedStray, StaysAStrayInTheEventLinesAndTheMessages) {
  TempDir dir;
  const std::string a = dir / "a.raw";
  const std::string b = dir / "b.raw";
  WriteFile(a, GetParam().A);
  WriteFile(b, GetParam().B);
  int status = -1;
  const std::string lines = RunCommand(
      kBinary + " -q --dump --midi-in " + ShellQuote(a) + " --midi-in " + ShellQuote(b) + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << lines;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    EXPECT_FALSE(line.starts_with("55  ")) << lines;
  }
  const std::string alone =
      RunCommand(kBinary + " -q --dump --format json --midi-in " + ShellQuote(b) + " 2>/dev/null");
  EXPECT_NE(alone.find("\"kind\":\"stray\""), std::string::npos) << alone;
  ExpectEachInputsMessages(a, b);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MergedStray,
    ::testing::Values(StrayCase{"AfterANoteOn", "\x90\x3C\x40", "\x55\x56"},
                      StrayCase{"AfterASysEx", "\xF0\x41\x10\xF7", "\x55"},
                      StrayCase{"AtTheStart", "", "\x55\x90\x3C\x40"},
                      StrayCase{"AfterARealTimeByte", "\x90\x3C\x40\xF8", "\x55"},
                      StrayCase{"AfterALeftOverDataByte", "\x90\x3C\x40\x3E", "\x55"}),
    [](const auto& p) { return std::string(p.param.Name); });

// A message cut short on its input by its next status byte, then another input's stray: the
// messages keep their inputs, the cut-short one incomplete, the stray a stray. (The event lines
// take whatever byte follows a cut-short message as its data, on one input as on several.)
TEST(MergedInputs, AMessageCutShortAndAnotherInputsStrayKeepTheirInputs) {
  TempDir dir;
  const std::string a = dir / "a.raw";
  const std::string b = dir / "b.raw";
  WriteFile(b, "\x55\xF7");
  WriteFile(a, "\x90\x3C\x80");
  ExpectEachInputsMessages(a, b);
  WriteFile(a, "\xF0\x41\x10\x90");
  ExpectEachInputsMessages(a, b);
}

TEST(MergedInputs, AnInputThatCannotBeOpenedEndsTheProgramNamingIt) {
  TempDir dir;
  const std::string a = dir / "a.raw";
  WriteFile(a, "\x90\x3C\x40");
  int status = 0;
  const std::string output =
      RunCommand(kBinary + " --dump --midi-in " + ShellQuote(a) + ",hw:99,0 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("MIDI input hw:99,0: no such raw MIDI port"), std::string::npos) << output;
}

// Everything read from the FIFO until its last writer closes it.
class FifoReader {
 public:
  explicit FifoReader(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) std::abort();
    thread_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      char buffer[4096];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes_.append(buffer, static_cast<std::size_t>(got));
      }
      ::close(fd);
    });
  }
  // Waits for the end; a writer of its own lets the open return where the program never came.
  std::string Bytes() {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    thread_.join();
    return bytes_;
  }

 private:
  std::string path_;
  std::string bytes_;
  std::thread thread_;
};

// --thru: the input's bytes go on unchanged (here, two inputs: the merged stream), and what the
// program shows is the same as without it.
TEST(Thru, PassesEveryByteOnInOrderAndLeavesTheOutputAlone) {
  TempDir dir;
  const std::string a = dir / "keys.raw";
  const std::string b = dir / "pads.raw";
  const std::string traffic = Traffic(3, 30000);
  WriteFile(a, traffic);
  WriteFile(b, Traffic(4, 5000));
  const std::string plain = RunCommand(kBinary + " -q --dump --midi-in " + ShellQuote(a));
  FifoReader reader(dir / "thru.fifo");
  int status = -1;
  const std::string passed = RunCommand(kBinary + " -q --dump --midi-in " + ShellQuote(a) +
                                            " --thru " + ShellQuote(dir / "thru.fifo"),
                                        &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(passed, plain);
  const std::string thru = reader.Bytes();
  EXPECT_EQ(thru.size(), traffic.size());
  EXPECT_TRUE(thru == traffic) << "the bytes differ";

  FifoReader merged(dir / "merged.fifo");
  const std::string shown = RunCommand(kBinary + " -q --dump --midi-in " + ShellQuote(a + "," + b) +
                                       " --thru " + ShellQuote(dir / "merged.fifo"));
  const std::string raw = dir / "merged.raw";
  WriteFile(raw, merged.Bytes());
  EXPECT_EQ(RunCommand(kBinary + " -q --dump --midi-in " + ShellQuote(raw)), shown);
}

TEST(Thru, APortThatCannotBeOpenedEndsTheProgramNamingIt) {
  TempDir dir;
  const std::string a = dir / "a.raw";
  WriteFile(a, "\x90\x3C\x40");
  int status = 0;
  const std::string output = RunCommand(kBinary + " --dump --midi-in " + ShellQuote(a) +
                                            " --thru " + ShellQuote(dir / "no/dir") + " 2>&1",
                                        &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("MIDI thru " + dir / "no/dir" + ": No such file or directory (give"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace varnelodium
