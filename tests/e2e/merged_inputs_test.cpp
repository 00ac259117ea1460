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

#include "midi/names.h"
#include "midi/parser.h"
#include "support/child_process.h"
#include "support/fifo_writer.h"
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

// An input path longer than a line's usual size (three folders of 200 characters): every line
// of --format json is one JSON object with the whole path as its source.
TEST(MergedInputs, ALongPathIsTheWholeSourceOfValidLines) {
  TempDir dir;
  std::string folder = dir.Path();
  for (const char letter : {'a', 'b', 'c'}) {
    folder += "/" + std::string(200, letter);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
  }
  const std::string a = folder + "/keys.raw";
  const std::string b = dir / "pads.raw";
  WriteFile(a, Traffic(3, 3000));
  WriteFile(b, Traffic(4, 3000));
  ASSERT_GT(a.size(), 600u);
  int status = -1;
  const std::string output = RunCommand(kBinary + " -q --dump --format json --midi-in " +
                                            ShellQuote(a) + " --midi-in " + ShellQuote(b) + " 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << output.substr(0, 500);
  std::map<std::string, std::size_t> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const Json object = Json::parse(line, nullptr, false);
    ASSERT_FALSE(object.is_discarded()) << line.substr(0, 1000);
    if (object.contains("source")) ++lines[object["source"].get<std::string>()];
  }
  EXPECT_GT(lines[a], 100u);
  EXPECT_GT(lines[b], 100u);
  EXPECT_EQ(lines.size(), 2u);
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

// ---- two inputs fed at once through FIFOs, as two ports send, at a few times the wire rate ----

// What a virtual port passes on: channel messages in runs of one status under running status, a
// clock byte between messages with the status sent again after it, short SysEx messages. The
// channels are `channel` and the one after, so that the event lines tell the inputs apart.
std::string FedAtOnceTraffic(std::uint32_t seed, int channel, std::size_t size) {
  std::mt19937 random(seed);
  const auto pick = [&random](int below) {
    return static_cast<int>(random() % static_cast<unsigned>(below));
  };
  std::string bytes;
  int running = 0;
  const auto add = [&bytes](int byte) { bytes += static_cast<char>(byte); };
  while (bytes.size() < size) {
    switch (pick(5)) {
      case 0:
      case 1:
      case 2: {
        const int status = (pick(2) == 0 ? 0x90 : 0xB0) | (channel + pick(2));
        for (int k = pick(4); k >= 0; --k) {
          if (status != running) add(status);
          running = status;
          add(pick(128));
          add(pick(127) + 1);
        }
        break;
      }
      case 3:
        add(0xF8);
        running = 0;
        break;
      default:
        add(0xF0);
        for (int k = pick(8); k >= 0; --k) add(pick(128));
        add(0xF7);
        running = 0;
        break;
    }
  }
  return bytes;
}

// The program's output with `options` while two FIFOs are fed `a` and `b` at once, in pieces of
// 4 bytes a millisecond apart (about the wire rate); stderr goes to `err`.
std::string FedAtOnce(const TempDir& dir, const std::vector<std::string>& options,
                      const std::string& a, const std::string& b, std::string* err = nullptr) {
  const std::string paths[2] = {dir / "a.fifo", dir / "b.fifo"};
  for (const std::string& path : paths) {
    ::unlink(path.c_str());
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  const std::string outPath = dir / "fed.out";
  const std::string errPath = dir / "fed.err";
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> command = {kBinary, "-q", "--dump"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"--midi-in", paths[0], "--midi-in", paths[1]});
  testing::ChildProcess program(
      command, {.Stdin = testing::ChildProcess::kClosed, .Stdout = out, .Stderr = errFd});
  ::close(out);
  ::close(errFd);
  {
    testing::FifoWriter writers[2] = {testing::FifoWriter(paths[0]), testing::FifoWriter(paths[1])};
    EXPECT_TRUE(writers[0].Ok() && writers[1].Ok());
    const std::string* streams[2] = {&a, &b};
    std::thread feeds[2];
    for (int i = 0; i < 2; ++i) {
      feeds[i] = std::thread([&writers, &streams, i] {
        const std::string& stream = *streams[i];
        for (std::size_t at = 0; at < stream.size(); at += 4) {
          writers[i].Write(stream.substr(at, 4));
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    }
    for (std::thread& feed : feeds) feed.join();
  }
  EXPECT_TRUE(program.WaitForEnd(std::chrono::seconds(60)));
  EXPECT_EQ(program.WaitForExit(std::chrono::milliseconds(0)), 0);
  if (err != nullptr) *err = testing::ReadFile(errPath);
  return testing::ReadFile(outPath);
}

// A message as kind, bytes and running status.
std::string FedAtOnceMessage(const midi::Message& message) {
  std::string text = std::string(midi::KindName(message.Kind)) + " [";
  for (const std::uint8_t byte : message.Bytes) text += std::to_string(byte) + ",";
  return text + "]" + (message.RunningStatus ? " running" : "");
}

// The messages of `bytes`: each channel message under "A" (channels 0 to 7) or "B", the others
// under "system".
std::map<std::string, std::vector<std::string>> FedAtOnceMessages(const std::string& bytes,
                                                                  bool runningStatus) {
  std::map<std::string, std::vector<std::string>> messages;
  midi::Parser parser;
  const auto add = [&](const midi::Message& message) {
    midi::Message shown = message;
    shown.RunningStatus = shown.RunningStatus && runningStatus;
    messages[!midi::HasChannel(message) ? "system"
             : message.Channel < 8      ? "A"
                                        : "B"]
        .push_back(FedAtOnceMessage(shown));
  };
  for (const char byte : bytes) parser.Feed(static_cast<std::uint8_t>(byte), add);
  parser.Finish(add);
  return messages;
}

// The event lines show every byte, one a line, its value in hexadecimal first: the bytes they
// were read as.
std::string FedAtOnceLineBytes(const std::string& lines) {
  std::string bytes;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    bytes += static_cast<char>(std::stoi(line.substr(0, 2), nullptr, 16));
  }
  return bytes;
}

// Two inputs that send at once, with clock bytes and running status on both: the event lines show
// every message of each, none read under another's status or as a clock byte.
TEST(MergedInputs, TwoInputsFedAtOnceShowEveryMessageInTheEventLines) {
  TempDir dir;
  const std::string a = FedAtOnceTraffic(11, 0, 3000);
  const std::string b = FedAtOnceTraffic(12, 8, 3000);
  std::map<std::string, std::vector<std::string>> alone = FedAtOnceMessages(a, false);
  const std::map<std::string, std::vector<std::string>> aloneB = FedAtOnceMessages(b, false);
  alone["B"] = aloneB.at("B");
  const std::map<std::string, std::vector<std::string>> shown =
      FedAtOnceMessages(FedAtOnceLineBytes(FedAtOnce(dir, {}, a, b)), false);
  EXPECT_EQ(shown.at("A"), alone.at("A"));
  EXPECT_EQ(shown.at("B"), alone.at("B"));
  EXPECT_EQ(shown.at("system").size(), alone.at("system").size() + aloneB.at("system").size());
}

// The same in --format json: each message with its source, and its running status where it came
// by running status on its input, whether or not the merge put its status back.
TEST(MergedInputs, TwoInputsFedAtOnceGiveEveryMessageWithItsRunningStatus) {
  TempDir dir;
  const std::string streams[2] = {FedAtOnceTraffic(21, 0, 3000), FedAtOnceTraffic(22, 8, 3000)};
  std::map<std::string, std::vector<std::string>> merged;
  for (const Json& object :
       MergedJsonLines(FedAtOnce(dir, {"--format", "json"}, streams[0], streams[1]))) {
    std::string text = object["kind"].get<std::string>() + " [";
    for (const Json& byte : object["bytes"]) text += std::to_string(byte.get<int>()) + ",";
    text += "]";
    if (object.contains("running_status")) text += " running";
    merged[object.value("source", "")].push_back(text);
  }
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> alone;
    midi::Parser parser;
    const auto add = [&](const midi::Message& message) {
      alone.push_back(FedAtOnceMessage(message));
    };
    for (const char byte : streams[i]) parser.Feed(static_cast<std::uint8_t>(byte), add);
    EXPECT_EQ(merged[dir / (i == 0 ? "a.fifo" : "b.fifo")], alone) << "input " << i;
  }
  EXPECT_EQ(merged[""].size(), 0u);
}

// A SysEx over the parser's cap that never ends: the other input's note still comes (the merge's
// tests time the second it waits), and the SysEx is cut off there, incomplete, with a notice.
TEST(MergedInputs, AnEndlessLongSysExHoldsTheOtherInputNotForEver) {
  TempDir dir;
  const std::string paths[2] = {dir / "long.fifo", dir / "keys.fifo"};
  for (const std::string& path : paths) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::string outPath = dir / "out";
  const std::string errPath = dir / "err";
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  testing::ChildProcess program(
      {kBinary, "--dump", "--format", "json", "--midi-in", paths[0], "--midi-in", paths[1]},
      {.Stdin = testing::ChildProcess::kClosed, .Stdout = out, .Stderr = err});
  ::close(out);
  ::close(err);
  testing::FifoWriter sysex(paths[0]);
  testing::FifoWriter keys(paths[1]);
  ASSERT_TRUE(sysex.Ok() && keys.Ok());
  // More than the cap, then a clock byte: once that is out, the SysEx's first piece has gone out
  // before it, and the other input waits.
  ASSERT_TRUE(sysex.Write("\xF0" + std::string((std::size_t{1} << 20) + 1000, '\x11') + "\xF8"));
  EXPECT_TRUE(program.WaitUntil(
      [&] { return testing::ReadFile(outPath).find("\"clock\"") != std::string::npos; },
      std::chrono::seconds(30)));
  ASSERT_TRUE(keys.Write("\x91\x30\x10"));
  EXPECT_TRUE(program.WaitUntil(
      [&] { return testing::ReadFile(outPath).find("\"note_on\"") != std::string::npos; },
      std::chrono::seconds(10)))
      << "the note never came";
  sysex.Close();
  keys.Close();
  EXPECT_TRUE(program.WaitForEnd(std::chrono::seconds(20)));
  EXPECT_EQ(program.WaitForExit(std::chrono::milliseconds(0)), 0);
  std::vector<std::string> kinds;
  for (const Json& object : MergedJsonLines(testing::ReadFile(outPath))) {
    kinds.push_back(object.value("source", std::string("-")) + " " +
                    object["kind"].get<std::string>());
  }
  // The merge's own F5 and F7 end it, with no source.
  EXPECT_EQ(kinds, (std::vector<std::string>{paths[0] + " clock", paths[0] + " incomplete",
                                             "- undefined", "- stray", paths[1] + " note_on"}));
  EXPECT_NE(testing::ReadFile(errPath).find("MIDI input " + paths[0] +
                                            ": a System Exclusive message held the other inputs "
                                            "for a second"),
            std::string::npos)
      << testing::ReadFile(errPath);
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

// --thru: the input's bytes go on unchanged, and what the program shows is the same as without
// it.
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
}

// Traffic whose bytes tell their input: for input 0 the channels 0 to 7, data bytes below 40,
// clock bytes and SysEx; for input 1 the channels 8 to 15, data bytes from 40 on, active sensing
// and song positions. Running status in runs, real-time bytes inside messages too.
std::string ThruTraffic(std::uint32_t seed, int input, std::size_t size) {
  std::mt19937 random(seed);
  const auto pick = [&random](int below) {
    return static_cast<int>(random() % static_cast<unsigned>(below));
  };
  std::string bytes;
  const auto add = [&bytes](int byte) { bytes += static_cast<char>(byte); };
  const auto data = [&] {
    add(input * 0x40 + pick(0x40));
    if (pick(25) == 0) add(input == 0 ? 0xF8 : 0xFE);
  };
  while (bytes.size() < size) {
    switch (pick(4)) {
      case 0:
      case 1: {
        const bool note = pick(2) == 0;
        add((note ? 0x90 : 0xC0) | (input * 8 + pick(8)));
        for (int k = pick(4); k >= 0; --k) {  // then running status
          data();
          if (note) data();
        }
        break;
      }
      case 2:
        add(input == 0 ? 0xF8 : 0xFE);
        break;
      default:
        if (input == 0) {
          add(0xF0);
          for (int k = pick(10); k >= 0; --k) data();
          add(0xF7);
        } else {
          add(0xF2);
          data();
          data();
        }
        break;
    }
  }
  return bytes;
}

// The input of each byte of ThruTraffic.
int ThruInputOf(unsigned char byte) {
  if (byte < 0x80) return byte < 0x40 ? 0 : 1;
  if (byte < 0xF0) return (byte & 0x0F) < 8 ? 0 : 1;
  return byte == 0xF2 || byte == 0xFE ? 1 : 0;
}

// Each message as the MIDI 1.0 parser reads it, with its running status.
std::vector<std::string> ThruMessages(const std::string& bytes) {
  std::vector<std::string> messages;
  midi::Parser parser;
  const auto add = [&](const midi::Message& message) {
    messages.push_back(FedAtOnceMessage(message));
  };
  for (const char byte : bytes) parser.Feed(static_cast<std::uint8_t>(byte), add);
  parser.Finish(add);
  return messages;
}

// Thru from two inputs that send at once gets each input's bytes as they came, and none of the
// merge's own: no byte that means nothing; a status goes back only where the other input's
// message came between two that share one by running status, so that a receiver reads every
// message as its input sent it. A real-time byte that came inside a message goes on in front of
// it, at once.
TEST(Thru, FromTwoInputsFedAtOnceGetsEachInputsBytesAsTheyCame) {
  TempDir dir;
  const std::string sent[2] = {ThruTraffic(5, 0, 3000), ThruTraffic(6, 1, 3000)};
  FifoReader reader(dir / "thru.fifo");
  const std::string shown =
      FedAtOnce(dir, {"--format", "json", "--thru", dir / "thru.fifo"}, sent[0], sent[1]);
  const std::string thru = reader.Bytes();
  std::string passed[2];
  for (const char byte : thru) passed[ThruInputOf(static_cast<unsigned char>(byte))] += byte;
  const auto received = FedAtOnceMessages(thru, false);
  for (int i = 0; i < 2; ++i) {
    // Only status bytes are added.
    EXPECT_GE(passed[i].size(), sent[i].size()) << "input " << i;
    EXPECT_EQ(ThruMessages(passed[i]).size(), ThruMessages(sent[i]).size()) << "input " << i;
    const char* name = i == 0 ? "A" : "B";
    EXPECT_EQ(received.at(name), FedAtOnceMessages(sent[i], false).at(name)) << "input " << i;
  }
  // The merged stream the program shows did have statuses put back.
  EXPECT_NE(shown.find("\"running_status\":true"), std::string::npos);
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
