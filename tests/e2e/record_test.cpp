// --record through the real executable: real MIDI files' bytes through a FIFO into --dump and
// back out of the record (with the program's reader and as --dump --format json replays it), a kill
// -9 in the middle, the main menu and the monitor on a screen, an existing file, and the event
// lines left as they are.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>
#include <thread>

#include "midi/parser.h"
#include "midi/smf_reader.h"
#include "support/child_process.h"
#include "support/fifo_writer.h"
#include "support/midi_files.h"
#include "support/needs_root.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::FifoWriter;
using testing::ReadFile;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;
using testing::TmuxSession;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;
using SteadyTime = std::chrono::steady_clock::time_point;

using testing::kBinary;

Bytes AsBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// What went into the FIFO.
struct Sent {
  Bytes Wire;
};

// Where the machine permits it, the program and the writer run under real-time scheduling, as
// a MIDI setup would, so that the rest of the machine's load does not delay their reads and
// writes by milliseconds; elsewhere they run as they are.
bool RealTimePermitted() {
  static const bool permitted = std::system("chrt -f 20 true >/dev/null 2>&1") == 0;
  return permitted;
}

class RealTimeThread {
 public:
  RealTimeThread() {
    ::pthread_getschedparam(::pthread_self(), &policy_, &saved_);
    const sched_param raised{20};
    raised_ =
        RealTimePermitted() && ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &raised) == 0;
  }
  ~RealTimeThread() {
    if (raised_) ::pthread_setschedparam(::pthread_self(), policy_, &saved_);
  }
  RealTimeThread(const RealTimeThread&) = delete;
  RealTimeThread& operator=(const RealTimeThread&) = delete;

 private:
  int policy_ = SCHED_OTHER;
  sched_param saved_{};
  bool raised_ = false;
};

// Writes the bytes at ten times the MIDI wire rate of 3125 bytes a second, each millisecond what
// is due by then.
Sent FeedAtTenTimesTheWireRate(FifoWriter& writer, const Bytes& wire) {
  constexpr double kBytesPerSecond = 31250;
  Sent sent{wire};
  const RealTimeThread realTime;
  const SteadyTime start = std::chrono::steady_clock::now();
  std::size_t done = 0;
  for (SteadyTime tick = start; done < wire.size(); tick += 1ms) {
    std::this_thread::sleep_until(tick);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t due =
        std::min(wire.size(), static_cast<std::size_t>(elapsed * kBytesPerSecond) + 1);
    if (due <= done) continue;
    if (!writer.Write(std::string(reinterpret_cast<const char*>(wire.data()) + done, due - done))) {
      break;
    }
    done = due;
  }
  return sent;
}

// A message of the stream as the parser delimits it.
struct SentMessage {
  Bytes Message;
  bool SysEx;
  bool CutOffByTheEnd = false;  // completed by the end of the stream, not by a byte
};

std::vector<SentMessage> MessagesOf(const Sent& sent) {
  std::vector<SentMessage> messages;
  midi::Parser parser;
  const auto keep = [&](const midi::Message& m) {
    messages.push_back({Bytes(m.Bytes.begin(), m.Bytes.end()), m.Kind == midi::MessageKind::SysEx});
  };
  parser.Feed(sent.Wire, keep);
  const std::size_t beforeTheEnd = messages.size();
  parser.Finish(keep);
  for (std::size_t i = beforeTheEnd; i < messages.size(); ++i) messages[i].CutOffByTheEnd = true;
  return messages;
}

struct Recording {
  Sent Input;
  int Status = -1;
  std::string Errors;  // standard error
  std::string Shown;   // standard output
};

// `--dump --record FILE` reading a FIFO that `wire` is written into.
Recording RecordThroughAFifo(const TempDir& dir, const std::string& file, const Bytes& wire,
                             const std::string& options = "") {
  const std::string fifo = dir.File("midi.fifo");
  const std::string shown = dir.File("shown");
  fs::remove(fifo);
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Recording recording;
  std::thread program([&] {
    recording.Errors =
        RunCommand(std::string(RealTimePermitted() ? "chrt -f 20 " : "") + kBinary +
                       " --dump --midi-in " + ShellQuote(fifo) + " --record " + ShellQuote(file) +
                       " " + options + " 2>&1 >" + ShellQuote(shown),
                   &recording.Status);
  });
  FifoWriter writer(fifo);
  EXPECT_TRUE(writer.Ok());
  if (writer.Ok()) recording.Input = FeedAtTenTimesTheWireRate(writer, wire);
  writer.Close();
  program.join();
  recording.Shown = ReadFile(shown);
  return recording;
}

// The wire bytes of a MIDI file, as a sequencer playing it sends them.
Bytes WireBytesOf(const fs::path& file) {
  return ReadSmf(AsBytes(ReadFile(file.string()))).Bytes;
}

std::string HexText(const Bytes& bytes) {
  std::string text;
  char hex[4];
  for (const std::uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X ", b);
    text += hex;
  }
  return text;
}

// The kinds of the messages python3-mido reads from a MIDI file, meta messages left out, or the
// error it ends with.
std::string MidoReads(const std::string& path) {
  const std::string script =
      "import mido, sys\n"
      "kinds = [m.type for m in mido.MidiFile(sys.argv[1]).tracks[0] if not m.is_meta]\n"
      "print(' '.join(kinds))\n";
  int status = -1;
  std::string out = RunCommand(
      "/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(path) + " 2>&1", &status);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return status == 0 ? out : "exit status " + std::to_string(status) + ": " + out;
}

// Messages read back from a record, each with its time.
struct ReadBack {
  std::vector<Bytes> Messages;
  std::vector<Duration> Times;
};

// As the program's MIDI file reader gives them.
ReadBack FromMidiFile(const std::string& path) {
  const TimedMessages read = ReadSmf(AsBytes(ReadFile(path)));
  ReadBack back;
  for (std::size_t i = 0; i < read.Messages.size(); ++i) {
    const std::span<const std::uint8_t> bytes = read.BytesOf(i);
    back.Messages.emplace_back(bytes.begin(), bytes.end());
    back.Times.push_back(read.Messages[i].Time);
  }
  return back;
}

// The lines of --dump --format json: each message with the time the program gave it.
ReadBack FromJson(const std::string& lines) {
  ReadBack back;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json message = nlohmann::json::parse(line);
    back.Messages.push_back(message.at("bytes").get<Bytes>());
    back.Times.push_back(std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(message.at("time").get<double>())));
  }
  return back;
}

// As the program replays the file: --dump --format json --midi-in FILE in real time. Beside the
// messages, how long the kernel counts the program as kept from running (runnable while the
// processors were busy with others) in all: what the machine's load may have made it late by.
struct Replay {
  ReadBack Back;
  Duration KeptWaiting{0};
};

Replay Replayed(const TempDir& dir, const std::string& path) {
  const std::string shown = dir.File("replayed");
  const int out = ::open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(out, 0);
  std::vector<std::string> command = {kBinary,   "-q", "--dump",    "--format", "json",
                                      "--speed", "1",  "--midi-in", path};
  if (RealTimePermitted()) command.insert(command.begin(), {"/usr/bin/chrt", "-f", "20"});
  ChildProcess program(command, {.Stdout = out});
  ::close(out);
  Replay replay;
  EXPECT_TRUE(program.WaitForEnd(10min));
  long long cpu = 0;
  long long waiting = 0;
  std::istringstream(ReadFile("/proc/" + std::to_string(program.Pid()) + "/schedstat")) >> cpu >>
      waiting;
  replay.KeptWaiting = std::chrono::nanoseconds(waiting);
  EXPECT_EQ(program.WaitForExit(0ms), 0);
  replay.Back = FromJson(ReadFile(shown));
  return replay;
}

// The same messages, byte for byte and in order.
void ExpectSameMessages(const std::vector<SentMessage>& sent, const ReadBack& read) {
  ASSERT_EQ(read.Messages.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(HexText(read.Messages[i]), HexText(sent[i].Message)) << "message " << i;
  }
}

// How long the program's own way from a read (or a wake-up) to a message's time stamp may take:
// a couple of milliseconds, several times that under the sanitizers without optimisation, where
// a burst of a few hundred messages takes longer than that to go through.
#ifdef VARNELODIUM_SANITIZED
constexpr Duration kProgramsWay = 10ms;
#else
constexpr Duration kProgramsWay = 2ms;
#endif

// The first message that is not at its time within kProgramsWay, or nothing. Both times are the
// program's own: when it took the message in and when the record says it came, or when the record
// says it came and when the replay gave it out. The tolerance is the record's millisecond ticks
// (half a millisecond of rounding) and the program's own way from its read (or its wake-up for
// the replay) to the time stamp of the message. With `aligned`, the two clocks are set against
// each other by the middle of their differences (the replay's clock begins at its own start), so
// that no single message's delay (the first one's, say) shifts all the others. `leeway` widens the
// tolerance by what the machine's load kept the program from running.
std::string FirstOffTime(const ReadBack& expected, const ReadBack& got, bool aligned,
                         Duration leeway = Duration(0)) {
  if (expected.Times.empty() || got.Times.size() != expected.Times.size()) return {};
  Duration offset{0};
  if (aligned) {
    std::vector<Duration> differences;
    for (std::size_t i = 0; i < expected.Times.size(); ++i) {
      differences.push_back(got.Times[i] - expected.Times[i]);
    }
    const auto middle = differences.begin() + static_cast<std::ptrdiff_t>(differences.size() / 2);
    std::nth_element(differences.begin(), middle, differences.end());
    offset = *middle;
  }
  for (std::size_t i = 0; i < expected.Times.size(); ++i) {
    const Duration at = got.Times[i] - offset;
    if (std::chrono::abs(at - expected.Times[i]) > kProgramsWay + leeway) {
      return "message " + std::to_string(i) + " at " + std::to_string(expected.Times[i].count()) +
             " ns, read back at " + std::to_string(at.count()) + " ns";
    }
  }
  return {};
}

// The first message whose time in the record is not the time the program took it in (its time
// in --dump --format json of the same run), or nothing. A message that the end of the input cuts
// off is taken in when the program sees the end, which comes after its last byte: its time in the
// record lies between the message's before it and that.
std::string FirstOffRecordTime(const std::vector<SentMessage>& sent, ReadBack shown,
                               ReadBack read) {
  if (!sent.empty() && sent.back().CutOffByTheEnd && shown.Times.size() == sent.size() &&
      read.Times.size() == sent.size()) {
    const Duration end = shown.Times.back();
    const Duration before = sent.size() > 1 ? shown.Times[sent.size() - 2] : Duration(0);
    const Duration at = read.Times.back();
    if (at < before - kProgramsWay || at > end + kProgramsWay) {
      return "the last message at " + std::to_string(at.count()) + " ns, not between " +
             std::to_string(before.count()) + " and " + std::to_string(end.count()) + " ns";
    }
    shown.Times.pop_back();
    read.Times.pop_back();
  }
  return FirstOffTime(shown, read, false);
}

// What the summary says of a record of these messages; a .syx holds the SysEx messages alone.
std::string SummaryFor(const std::vector<SentMessage>& messages, bool sysExAlone = false) {
  const auto sysEx =
      std::count_if(messages.begin(), messages.end(), [](const SentMessage& m) { return m.SysEx; });
  std::string count =
      std::to_string(sysExAlone ? static_cast<std::size_t>(sysEx) : messages.size());
  for (std::size_t at = count.size(); at > 3; at -= 3) count.insert(at - 3, ",");
  return "recorded " + count + (count == "1" ? " message, " : " messages, ") +
         std::to_string(sysEx) + " SysEx, 00:00:";
}

// Every file's bytes through a FIFO into the record of each kind, and back.
enum class Kind { Midi, SysEx, Raw };

void PrintTo(Kind kind, std::ostream* out) {
  *out << (kind == Kind::Midi ? "MidiFile" : kind == Kind::SysEx ? "SysExFile" : "RawFile");
}

class RoundTrip : public ::testing::TestWithParam<Kind> {};

TEST_P(RoundTrip, RealMidiFilesComeBackAsTheyWereSent) {
  const std::vector<fs::path> files = testing::RealMidiFiles({".mid"});
  ASSERT_FALSE(files.empty()) << "no MIDI files: run scripts/fetch_midi_files.sh and set "
                                 "VARNELODIUM_MIDI_FILES";
  const char* extension = GetParam() == Kind::Midi    ? ".mid"
                          : GetParam() == Kind::SysEx ? ".syx"
                                                      : ".raw";
  // The files still to take, and how often each was taken.
  std::deque<std::size_t> queue(files.size());
  std::iota(queue.begin(), queue.end(), std::size_t{0});
  std::vector<int> takes(files.size(), 0);
  while (!queue.empty()) {
    const std::size_t at = queue.front();
    queue.pop_front();
    const fs::path& song = files[at];
    SCOPED_TRACE(song.string());
    ++takes[at];
    TempDir dir;
    const std::string record = dir.File(std::string("take") + extension);
    const Recording recording = RecordThroughAFifo(dir, record, WireBytesOf(song),
                                                   GetParam() == Kind::Midi ? "--format json" : "");
    ASSERT_EQ(recording.Status, 0) << recording.Errors;
    const std::vector<SentMessage> messages = MessagesOf(recording.Input);
    EXPECT_NE(recording.Errors.find(SummaryFor(messages, GetParam() == Kind::SysEx)),
              std::string::npos)
        << recording.Errors;
    EXPECT_NE(recording.Errors.find(" to " + record), std::string::npos) << recording.Errors;
    const std::string stored = ReadFile(record);
    if (GetParam() == Kind::Midi) {
      // Through the program's reader, and as the program replays it: the messages as they were
      // sent, each at the time the program took it in.
      const ReadBack read = FromMidiFile(record);
      const ReadBack shown = FromJson(recording.Shown);
      ExpectSameMessages(messages, read);
      ExpectSameMessages(messages, shown);
      std::string offTime = FirstOffRecordTime(messages, shown, read);
      if (offTime.empty()) {
        const Replay replayed = Replayed(dir, record);
        ExpectSameMessages(messages, replayed.Back);
        offTime = FirstOffTime(read, replayed.Back, true, replayed.KeptWaiting);
      }
      // Where the machine may hold the program off the processor for milliseconds (no real-time
      // scheduling), a file that is off in time is taken again after the others (the busy spell
      // is then likely over), at most twice.
      if (!offTime.empty() && takes[at] < 3) {
        queue.push_back(at);
        continue;
      }
      EXPECT_EQ(offTime, "") << "taken " << takes[at] << " times";
    } else if (GetParam() == Kind::SysEx) {
      Bytes sysEx;
      for (const SentMessage& m : messages) {
        if (m.SysEx) sysEx.insert(sysEx.end(), m.Message.begin(), m.Message.end());
      }
      EXPECT_EQ(HexText(AsBytes(stored)), HexText(sysEx));
    } else {
      EXPECT_TRUE(AsBytes(stored) == recording.Input.Wire) << "the raw record differs";
    }
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip, ::testing::Values(Kind::Midi, Kind::SysEx, Kind::Raw),
                         [](const auto& p) {
                           return p.param == Kind::Midi    ? std::string("MidiFile")
                                  : p.param == Kind::SysEx ? std::string("SysExFile")
                                                           : std::string("RawFile");
                         });

// Every rule of the parser in one stream: running status, real-time inside a message and inside
// a SysEx, stray and undefined bytes, a message cut short, a SysEx cut short, and a message the
// end cuts off.
TEST(Record, EveryKindOfByteComesBackFromTheMidiFile) {
  TempDir dir;
  const Bytes wire = AsBytes(std::string(
      "\x90\x3C\x40\x3E\x00\xF8\x3F\x7F\x90\x40\xFE\x50\x12\xF4\xF0\x41\xFA\x10\xF7\xF7\xB0\x07"
      "\xF6\xF0\x01\xF1\x20\xFD\xE0\x00",
      30));
  const std::string record = dir.File("take.mid");
  const Recording recording = RecordThroughAFifo(dir, record, wire, "--format json");
  ASSERT_EQ(recording.Status, 0) << recording.Errors;
  const std::vector<SentMessage> messages = MessagesOf(recording.Input);
  const ReadBack read = FromMidiFile(record);
  const ReadBack shown = FromJson(recording.Shown);
  ExpectSameMessages(messages, read);
  ExpectSameMessages(messages, shown);
  EXPECT_EQ(FirstOffRecordTime(messages, shown, read), "");
  const Replay replayed = Replayed(dir, record);
  ExpectSameMessages(messages, replayed.Back);
  EXPECT_EQ(FirstOffTime(read, replayed.Back, true, replayed.KeptWaiting), "");
  // What a MIDI file's events cannot carry is in events of the program's own, and the summary
  // says how many: the real-time, system common, undefined, stray and cut-off ones.
  const auto own = std::count_if(messages.begin(), messages.end(), [](const SentMessage& m) {
    return !m.SysEx && (m.Message[0] >= 0xF0 || m.Message[0] < 0x80 ||
                        m.Message.size() < ((m.Message[0] & 0xE0) == 0xC0 ? 2u : 3u));
  });
  EXPECT_NE(recording.Errors.find(" to " + record + " (" + std::to_string(own) +
                                  " in events that only this program replays)\n"),
            std::string::npos)
      << recording.Errors;
  // Independent readers take it too.
  int status = -1;
  const std::string csv = RunCommand("midicsv " + ShellQuote(record) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << csv;
  EXPECT_NE(csv.find("1, 0, Tempo, 500000"), std::string::npos) << csv;
  EXPECT_NE(csv.find("End_track"), std::string::npos) << csv;
  EXPECT_EQ(MidoReads(record), "note_on note_on note_on note_on sysex") << "python3-mido";
}

// A live take: notes among the Active Sensing that most keyboards send every 300 ms and a
// sequencer's clock, its song position and its Start. python3-mido and midicsv open the record.
TEST(Record, ALiveTakeWithRealTimeBytesOpensInOtherPrograms) {
  TempDir dir;
  const std::string input = dir.File("live.raw");
  WriteFile(input, std::string("\xFE\xF2\x00\x00\xFA\x90\x3C\x40\xF8\xFE\x80\x3C\x00\xF8\xFC"
                               "\xF0\x7E\x7F\x09\x01\xF7\xFE",
                               22));
  const std::string record = dir.File("take.mid");
  int status = -1;
  const std::string output = RunCommand(kBinary + " -q --dump --midi-in " + ShellQuote(input) +
                                            " --record " + ShellQuote(record) + " 2>&1 >/dev/null",
                                        &status);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output, "varnelodium: recorded 11 messages, 1 SysEx, 00:00:00 to " + record +
                        " (8 in events that only this program replays)\n");
  EXPECT_EQ(MidoReads(record), "note_on note_off sysex") << "python3-mido";
  const std::string csv = RunCommand("midicsv " + ShellQuote(record) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << csv;
  EXPECT_NE(csv.find("Note_on_c, 0, 60, 64"), std::string::npos) << csv;
  // The program's replay gives every byte back.
  EXPECT_EQ(HexText(ReadSmf(AsBytes(ReadFile(record))).Bytes),
            "FE F2 00 00 FA 90 3C 40 F8 FE 80 3C 00 F8 FC F0 7E 7F 09 01 F7 FE ");
}

// --hide holds for the record of every kind: what it hides is not kept.
TEST(Record, WhatHideHidesIsNotRecorded) {
  TempDir dir;
  const std::string input = dir.File("input.raw");
  WriteFile(input, std::string("\x90\x3C\x40\xFE\xF8\xB0\x07\x64\xFE\xF0\x01\xF7", 12));
  for (const char* name : {"take.mid", "take.raw", "take.syx"}) {
    SCOPED_TRACE(name);
    const std::string record = dir.File(name);
    int status = -1;
    const std::string output =
        RunCommand(kBinary + " -q --dump --midi-in " + ShellQuote(input) +
                       " --hide active_sensing --record " + ShellQuote(record) + " 2>&1 >/dev/null",
                   &status);
    ASSERT_EQ(status, 0) << output;
    const std::string stored = ReadFile(record);
    const std::string kept = std::string(name) == "take.syx"
                                 ? std::string("\xF0\x01\xF7")
                                 : std::string("\x90\x3C\x40\xF8\xB0\x07\x64\xF0\x01\xF7", 10);
    EXPECT_EQ(
        HexText(std::string(name) == "take.mid" ? ReadSmf(AsBytes(stored)).Bytes : AsBytes(stored)),
        HexText(AsBytes(kept)));
  }
}

// A process of its own, to be killed.
pid_t Start(const std::string& command) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

// Killed with SIGKILL while recording: the .mid opens with the program's own reader and with
// midicsv, and holds every message sent up to a second before the kill, in order.
TEST(Record, AfterKillDashNineTheMidiFileHoldsAllButTheLastSecond) {
  TempDir dir;
  const std::string fifo = dir.File("midi.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string record = dir.File("take.mid");
  const pid_t program = Start(kBinary + " --dump --midi-in " + ShellQuote(fifo) + " --record " +
                              ShellQuote(record) + " >/dev/null 2>&1");
  ASSERT_GT(program, 0);
  FifoWriter writer(fifo);
  ASSERT_TRUE(writer.Ok());
  // A controller change every 10 ms for 2.5 seconds, each with a value of its own.
  std::vector<std::pair<Bytes, SteadyTime>> sent;
  const SteadyTime start = std::chrono::steady_clock::now();
  for (int i = 0; i < 250; ++i) {
    std::this_thread::sleep_until(start + i * 10ms);
    const Bytes message = {0xB0, static_cast<std::uint8_t>(i / 128),
                           static_cast<std::uint8_t>(i % 128)};
    ASSERT_TRUE(writer.Write(std::string(message.begin(), message.end())));
    sent.emplace_back(message, std::chrono::steady_clock::now());
  }
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  const SteadyTime killed = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFSIGNALED(status));

  const TimedMessages read = ReadSmf(AsBytes(ReadFile(record)));
  const auto due = std::count_if(sent.begin(), sent.end(),
                                 [&](const auto& s) { return s.second <= killed - 1s; });
  ASSERT_GE(read.Messages.size(), static_cast<std::size_t>(due));
  ASSERT_LE(read.Messages.size(), sent.size());
  for (std::size_t i = 0; i < read.Messages.size(); ++i) {
    const std::span<const std::uint8_t> got = read.BytesOf(i);
    ASSERT_EQ(HexText(Bytes(got.begin(), got.end())), HexText(sent[i].first)) << "message " << i;
  }
  int csvStatus = -1;
  const std::string csv = RunCommand("midicsv " + ShellQuote(record) + " 2>&1", &csvStatus);
  EXPECT_EQ(csvStatus, 0) << csv;
  // Beside the messages: header, start, tempo, end of track, end of file, and an empty
  // sequencer-specific event where each write-out went on past the end of the track before it.
  std::size_t lines = 0;
  std::istringstream csvLines(csv);
  for (std::string line; std::getline(csvLines, line);) {
    if (line.find(", Sequencer_specific, 0") == std::string::npos) ++lines;
  }
  EXPECT_EQ(lines, read.Messages.size() + 5) << csv;
}

// The process that `parent` started, read from /proc; 0 while there is none.
pid_t ChildOf(pid_t parent) {
  std::istringstream children(ReadFile("/proc/" + std::to_string(parent) + "/task/" +
                                       std::to_string(parent) + "/children"));
  pid_t child = 0;
  children >> child;
  return child;
}

// A kill -9 between any two writes of a write-out: strace holds the program for a while after
// each write to the record, and the kill comes once strace shows that many writes. After each,
// the .mid opens in the program's reader, in midicsv and in python3-mido, with the note in it or
// not, its track ending in an end-of-track event where its length says.
TEST(Record, AKillBetweenTheWritesOfAWriteOutLeavesAValidMidiFile) {
  // The first write is the file's beginning at the start; a write-out takes the next three.
  for (int writes = 2; writes <= 4; ++writes) {
    SCOPED_TRACE(std::to_string(writes) + " writes");
    TempDir dir;
    const std::string fifo = dir.File("midi.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string record = dir.File("take.mid");
    const std::string trace = dir.File("trace");
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // LeakSanitizer cannot work under ptrace, so a sanitizer build runs here without it.
    ChildProcess tracer(
        {"/usr/bin/strace", "-qq", "-y", "-o", trace, "-e", "trace=pwrite64", "-e",
         "inject=pwrite64:delay_exit=300000", "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0",
         kBinary, "-q", "--dump", "--midi-in", fifo, "--record", record},
        {.Stdout = null, .Stderr = null});
    ::close(null);
    FifoWriter writer(fifo);
    ASSERT_TRUE(writer.Ok());
    ASSERT_TRUE(writer.Write("\x90\x3C\x40"));
    const SteadyTime start = std::chrono::steady_clock::now();
    const auto written = [&] {
      const std::string text = ReadFile(trace);
      int count = 0;
      for (std::size_t at = 0; (at = text.find("pwrite64(", at)) != std::string::npos; ++at)
        ++count;
      return count;
    };
    while (written() < writes && std::chrono::steady_clock::now() < start + 20s) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(written(), writes) << ReadFile(trace);
    const pid_t program = ChildOf(tracer.Pid());
    ASSERT_GT(program, 0);
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    EXPECT_TRUE(tracer.WaitForEnd(10s));
    writer.Close();

    const std::string file = ReadFile(record);
    ASSERT_GE(file.size(), 22u);
    std::uint64_t length = 0;
    for (std::size_t i = 18; i < 22; ++i) length = length << 8 | static_cast<std::uint8_t>(file[i]);
    ASSERT_LE(22 + length, file.size());
    EXPECT_EQ(HexText(AsBytes(file.substr(22 + length - 3, 3))), "FF 2F 00 ");
    const TimedMessages read = ReadSmf(AsBytes(file));
    EXPECT_LE(read.Messages.size(), 1u);
    int status = -1;
    const std::string csv = RunCommand("midicsv " + ShellQuote(record) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << csv;
    const std::string mido = MidoReads(record);
    EXPECT_TRUE(mido == "" || mido == "note_on") << mido;
  }
}

// On the screen the record begins with the input: what arrives in the main menu (which drops it
// as the interface does) is kept as well as what the monitor shows.
TEST(Record, TheMainMenuAndTheMonitorAreBothRecorded) {
  TempDir dir;
  const std::string fifo = dir.File("midi.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string record = dir.File("take.raw");
  TmuxSession pane(kBinary + " --midi-in " + ShellQuote(fifo) + " --record " + ShellQuote(record));
  ASSERT_TRUE(pane.WaitForText("Metro")) << testing::Join(pane.Screen());
  FifoWriter writer(fifo);
  ASSERT_TRUE(writer.Write("\x90\x3C\x40"));
  // Written out within a second or so.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ReadFile(record).size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(ReadFile(record), "\x90\x3C\x40");
  pane.SendKeys("F1");
  ASSERT_TRUE(pane.WaitForText("File"));
  ASSERT_TRUE(writer.Write("\xF8"));
  ASSERT_TRUE(pane.WaitForText("F8  248  Timing Clock"));
  pane.SendKeys("F10");
  ASSERT_TRUE(pane.WaitForText("Metro"));
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForExit(), 0);
  EXPECT_TRUE(pane.WaitForText("varnelodium: recorded 2 messages, 0 SysEx, 00:00:"))
      << testing::Join(pane.Screen());
  EXPECT_EQ(ReadFile(record), "\x90\x3C\x40\xF8");
}

void ExpectPaneRestored(TmuxSession& pane) {
  EXPECT_EQ(pane.PaneFormat("#{alternate_on}#{cursor_flag}"), "01");
  EXPECT_EQ(pane.PaneFormat("#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}"), "000");
}

// Ended by SIGTERM within the second: the end writes out and stores what the last write-out had
// not reached yet, and says what the file holds.
TEST(Record, ASignalStoresEverythingThatArrivedBeforeIt) {
  TempDir dir;
  const std::string fifo = dir.File("midi.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string record = dir.File("take.mid");
  TmuxSession pane(kBinary + " --midi-in " + ShellQuote(fifo) + " --record " + ShellQuote(record));
  ASSERT_TRUE(pane.WaitForText("Metro")) << testing::Join(pane.Screen());
  FifoWriter writer(fifo);
  pane.SendKeys("F1");
  ASSERT_TRUE(pane.WaitForText("File"));
  ASSERT_TRUE(writer.Write(std::string("\xF0\x7E\x7F\x06\x01\xF7\x90\x3C\x40", 9)));
  ASSERT_TRUE(pane.WaitForText("40   64   Velocity"));
  ASSERT_EQ(::kill(pane.ProgramPid(), SIGTERM), 0);
  EXPECT_EQ(pane.WaitForExit(), 128 + SIGTERM);
  ExpectPaneRestored(pane);
  EXPECT_TRUE(pane.WaitForText("varnelodium: recorded 2 messages, 1 SysEx, 00:00:"))
      << testing::Join(pane.Screen());
  const ReadBack read = FromMidiFile(record);
  ASSERT_EQ(read.Messages.size(), 2u);
  EXPECT_EQ(HexText(read.Messages[0]), "F0 7E 7F 06 01 F7 ");
  EXPECT_EQ(HexText(read.Messages[1]), "90 3C 40 ");
}

// On a file system of 64 KiB that fills up while the main menu records a live input: "Disk full"
// with the path, the terminal restored, exit status 1, and the file as valid as the last
// write-out left it. The program runs in a private mount namespace; the file is copied out of it
// before the namespace goes.
TEST(Record, ADiskThatFillsUpEndsWithDiskFullAndAValidFile) {
  VARNELODIUM_NEEDS_ROOT("a private mount namespace with a tmpfs");
  TempDir dir;
  const std::string disk = dir.File("disk");
  fs::create_directory(disk);
  const std::string mount = "mount -t tmpfs -o size=64k tmpfs " + ShellQuote(disk);
  int permitted = -1;
  RunCommand("unshare -m --propagation private sh -c " + ShellQuote(mount) + " 2>&1", &permitted);
  ASSERT_EQ(permitted, 0) << "unshare and mount are needed for this test";
  const std::string fifo = dir.File("midi.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string record = disk + "/take.mid";
  const std::string stored = dir.File("stored.mid");
  TmuxSession pane("unshare -m --propagation private sh -c " +
                   ShellQuote(mount + " && " + kBinary + " --midi-in " + ShellQuote(fifo) +
                              " --record " + ShellQuote(record) + "; s=$?; cp " +
                              ShellQuote(record) + " " + ShellQuote(stored) + "; exit $s"));
  ASSERT_TRUE(pane.WaitForText("Metro")) << testing::Join(pane.Screen());
  FifoWriter writer(fifo);
  ASSERT_TRUE(writer.Ok());
  // Clocks, 20 every 10 ms, until the program ends: 18,000 bytes of events a second.
  for (int i = 0; i < 3000 && writer.Write(std::string(20, '\xF8')); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(pane.WaitForExit(), 1) << testing::Join(pane.Screen());
  EXPECT_TRUE(pane.WaitForText("varnelodium: Disk full: record file " + record))
      << testing::Join(pane.Screen());
  ExpectPaneRestored(pane);
  const ReadBack read = FromMidiFile(stored);
  EXPECT_GT(fs::file_size(stored), 32u * 1024);
  ASSERT_GT(read.Messages.size(), 5000u);
  for (const Bytes& message : read.Messages) ASSERT_EQ(HexText(message), "F8 ");
}

// Started through sudo, the program gives up root before it creates the record, as it does
// before monitor.dat: the file belongs to the invoking user.
TEST(Record, StartedThroughSudoTheFileBelongsToTheInvokingUser) {
  VARNELODIUM_NEEDS_ROOT("the program is started as sudo would start it: run as root");
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string input = dir.File("input.raw");
  WriteFile(input, "\xF8");
  ASSERT_EQ(::chmod(input.c_str(), 0644), 0);
  const std::string record = dir.File("take.raw");
  int status = -1;
  const std::string output =
      RunCommand("SUDO_UID=65534 SUDO_GID=65534 " + kBinary + " --dump --midi-in " +
                     ShellQuote(input) + " --record " + ShellQuote(record) + " 2>&1",
                 &status);
  ASSERT_EQ(status, 0) << output;
  struct stat info {};
  ASSERT_EQ(::stat(record.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(ReadFile(record), "\xF8");
}

TEST(Record, AnExistingFileIsRefusedAtStartUpWithoutForce) {
  TempDir dir;
  const std::string input = dir.File("input.raw");
  WriteFile(input, "\xF8");
  const std::string record = dir.File("take.mid");
  WriteFile(record, "kept");
  int status = -1;
  const std::string refused = RunCommand(kBinary + " --dump --midi-in " + ShellQuote(input) +
                                             " --record " + ShellQuote(record) + " 2>&1",
                                         &status);
  EXPECT_EQ(status, 2) << refused;
  EXPECT_NE(refused.find(record + " exists already; give --force to overwrite it"),
            std::string::npos)
      << refused;
  EXPECT_EQ(ReadFile(record), "kept");
  const std::string forced = RunCommand(kBinary + " --dump --midi-in " + ShellQuote(input) +
                                            " --record " + ShellQuote(record) + " --force 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << forced;
  EXPECT_EQ(ReadSmf(AsBytes(ReadFile(record))).Bytes, Bytes{0xF8});
}

TEST(Record, ADirectoryThatIsNotThereEndsWithItsFixedText) {
  TempDir dir;
  int status = -1;
  const std::string output = RunCommand(kBinary + " --dump --midi-in demo --record " +
                                            ShellQuote(dir.File("gone/take.mid")) + " 2>&1",
                                        &status);
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(
      output.find("varnelodium: Path/File access error: record file " + dir.File("gone/take.mid")),
      std::string::npos)
      << output;
}

// The file of --midi-in (or standard input) is never the record too: --force or not, the program
// refuses at start-up, with the file as it was, whatever name leads to it.
TEST(Record, AnInputIsRefusedAsTheRecord) {
  TempDir dir;
  const std::string input = dir.File("input.raw");
  WriteFile(input, "\x90\x3C\x40");
  const std::string other = dir.File("other.raw");
  WriteFile(other, "\xF8");
  ASSERT_EQ(::link(input.c_str(), dir.File("link.raw").c_str()), 0);
  ASSERT_EQ(::symlink(input.c_str(), dir.File("symlink.raw").c_str()), 0);
  const std::vector<std::string> commands = {
      "--midi-in " + ShellQuote(input) + " --record " + ShellQuote(input) + " --force",
      "--midi-in " + ShellQuote(input) + " --record " + ShellQuote(dir.File("link.raw")),
      "--midi-in " + ShellQuote(other) + " --midi-in " + ShellQuote(input) + " --record " +
          ShellQuote(dir.File("symlink.raw")) + " --force",
      "--record " + ShellQuote(input) + " --force < " + ShellQuote(input),
  };
  for (const std::string& options : commands) {
    SCOPED_TRACE(options);
    int status = -1;
    const std::string output = RunCommand(kBinary + " --dump " + options + " 2>&1", &status);
    EXPECT_EQ(status, 2) << output;
    EXPECT_NE(output.find(" is also an input of this run (--midi-in"), std::string::npos) << output;
    EXPECT_EQ(ReadFile(input), "\x90\x3C\x40");
  }
}

// A MIDI file read as fast as it can be (--dump without --speed) keeps its own times: in
// --format json, and in the record, at its milliseconds.
TEST(Record, AMidiFileReadAtOnceKeepsItsOwnTimes) {
  const std::vector<fs::path> files = testing::RealMidiFiles({".mid"});
  ASSERT_FALSE(files.empty()) << "no MIDI files: run scripts/fetch_midi_files.sh and set "
                                 "VARNELODIUM_MIDI_FILES";
  TempDir dir;
  Duration latest{0};
  for (std::size_t at = 0; at < files.size(); at += std::max<std::size_t>(1, files.size() / 4)) {
    const fs::path& song = files[at];
    SCOPED_TRACE(song.string());
    const std::string record = dir.File("copy" + std::to_string(at) + ".mid");
    const std::string shown = dir.File("shown" + std::to_string(at));
    int status = -1;
    const std::string output =
        RunCommand(kBinary + " -q --dump --format json --midi-in " + ShellQuote(song.string()) +
                       " --record " + ShellQuote(record) + " 2>&1 >" + ShellQuote(shown),
                   &status);
    ASSERT_EQ(status, 0) << output;
    const TimedMessages original = ReadSmf(AsBytes(ReadFile(song.string())));
    const ReadBack json = FromJson(ReadFile(shown));
    const ReadBack copy = FromMidiFile(record);
    ASSERT_EQ(json.Times.size(), original.Messages.size());
    ASSERT_EQ(copy.Times.size(), original.Messages.size());
    latest = std::max(latest, original.Messages.back().Time);
    for (std::size_t i = 0; i < original.Messages.size(); ++i) {
      const Duration time = original.Messages[i].Time;
      ASSERT_LE(std::chrono::abs(json.Times[i] - time), 1us) << "message " << i;
      // At the nearest millisecond, half a one going up.
      ASSERT_EQ(copy.Times[i], std::chrono::milliseconds((time.count() + 500000) / 1000000))
          << "message " << i;
    }
  }
  EXPECT_GT(latest, 10s) << "the files end too early to show their times";
}

// The record is stored on the disk at the end: under strace (-y names the file behind each
// descriptor), the last write to it is followed by an fsync of it, then its close.
TEST(Record, TheEndStoresTheRecordOnTheDisk) {
  TempDir dir;
  const std::string input = dir.File("input.raw");
  WriteFile(input, std::string("\x90\x3C\x40\xF0\x01\xF7", 6));
  for (const char* name : {"take.mid", "take.syx", "take.raw"}) {
    SCOPED_TRACE(name);
    const std::string record = dir.File(name);
    const std::string trace = dir.File(std::string(name) + ".trace");
    int status = -1;
    // LeakSanitizer cannot work under ptrace, so a sanitizer build runs here without it.
    const std::string output =
        RunCommand("strace -f -qq -y -s 0 -o " + ShellQuote(trace) +
                       " -e trace=write,pwrite64,ftruncate,fsync,fdatasync,close" +
                       " env ASAN_OPTIONS=detect_leaks=0 " + kBinary + " -q --dump --midi-in " +
                       ShellQuote(input) + " --record " + ShellQuote(record) + " 2>&1 >/dev/null",
                   &status);
    ASSERT_EQ(status, 0) << output;
    std::vector<std::string> calls;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("<" + record + ">") == std::string::npos) continue;
      for (const char* call : {"pwrite64", "ftruncate", "fsync", "fdatasync", "close"}) {
        if (line.find(std::string(" ") + call + "(") != std::string::npos) {
          calls.push_back(std::string(call) + line.substr(line.rfind(" = ")));
        }
      }
    }
    ASSERT_FALSE(calls.empty()) << "strace saw no call on " << record << ":\n" << ReadFile(trace);
    const auto lastWrite = std::find_if(calls.rbegin(), calls.rend(),
                                        [](const std::string& c) { return c[0] == 'p'; });
    ASSERT_NE(lastWrite, calls.rend()) << testing::Join(calls);
    EXPECT_EQ(std::vector<std::string>(lastWrite.base(), calls.end()),
              (std::vector<std::string>{"fsync = 0", "close = 0"}))
        << testing::Join(calls);
  }
}

// What arrives is in the file within a second (the first write-out is due a second after the
// start at the latest), with a fifth of a second for the program's own way.
TEST(Record, TheFirstWriteOutComesWithinASecond) {
  TempDir dir;
  const std::string fifo = dir.File("midi.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string record = dir.File("take.raw");
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ChildProcess program({kBinary, "-q", "--dump", "--midi-in", fifo, "--record", record},
                       {.Stdout = null});
  ::close(null);
  FifoWriter writer(fifo);
  ASSERT_TRUE(writer.Ok());
  ASSERT_TRUE(writer.Write("\xF8"));
  const SteadyTime sent = std::chrono::steady_clock::now();
  while (ReadFile(record).empty() && std::chrono::steady_clock::now() < sent + 10s) {
    std::this_thread::sleep_for(2ms);
  }
  const Duration took = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(ReadFile(record), "\xF8");
  EXPECT_LE(took, 1200ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                          << " ms";
  writer.Close();
  EXPECT_TRUE(program.WaitForEnd(10s));
  EXPECT_EQ(program.WaitForExit(0ms), 0);
}

// Another program cuts the record short while it goes on: the next write-out notices it, the
// program ends with a message that says so, exit status 1, and the file is left as that program
// left it (no hole of zeros where the bytes before were).
TEST(Record, AFileCutShortByAnotherProgramEndsTheRecord) {
  TempDir dir;
  const std::string fifo = dir.File("midi.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string record = dir.File("take.raw");
  const std::string errors = dir.File("errors");
  const int out = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ChildProcess program({kBinary, "-q", "--dump", "--midi-in", fifo, "--record", record},
                       {.Stdout = null, .Stderr = out});
  ::close(out);
  ::close(null);
  FifoWriter writer(fifo);
  ASSERT_TRUE(writer.Ok());
  ASSERT_TRUE(writer.Write("\x90\x3C\x40"));
  const SteadyTime start = std::chrono::steady_clock::now();
  while (ReadFile(record).size() < 3 && std::chrono::steady_clock::now() < start + 10s) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(ReadFile(record), "\x90\x3C\x40");
  ASSERT_EQ(::truncate(record.c_str(), 0), 0);
  ASSERT_TRUE(writer.Write("\x3E\x40"));
  EXPECT_TRUE(program.WaitForEnd(10s));
  EXPECT_EQ(program.WaitForExit(0ms), 1);
  EXPECT_EQ(ReadFile(record), "");
  const std::string said = ReadFile(errors);
  EXPECT_NE(said.find("varnelodium: Path/File access error: record file " + record +
                      ": cut short by another program (0 bytes where the record wrote 3)"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("varnelodium: recorded 1 message, 0 SysEx, 00:00:0"), std::string::npos)
      << said;
  EXPECT_NE(said.find(" (stopped early)\n"), std::string::npos) << said;
}

// Recording changes nothing of what --dump prints.
TEST(Record, TheEventLinesAreTheSameWithAndWithoutIt) {
  TempDir dir;
  const std::string input = dir.File("input.raw");
  WriteFile(input, std::string("\x90\x3C\x40\x3E\x00\xF0\x41\xF7\xFE\xB0\x07\x64\xF8", 13));
  int status = -1;
  const std::string plain =
      RunCommand(kBinary + " --dump --midi-in " + ShellQuote(input) + " 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  const std::string recorded =
      RunCommand(kBinary + " --dump --midi-in " + ShellQuote(input) + " --record " +
                     ShellQuote(dir.File("take.mid")) + " 2>/dev/null",
                 &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(recorded, plain);
  EXPECT_GT(plain.size(), 0u);
}

}  // namespace
}  // namespace varnelodium
