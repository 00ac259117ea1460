// The file of --record on real files: what each kind holds, when it is written out, a .mid that
// the MIDI file reader opens after every write-out, the refusal of an existing file, the summary,
// and a file system that fills up.
#include "monitor/record_file.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "midi/smf_reader.h"
#include "monitor_support.h"
#include "support/needs_root.h"

namespace varnelodium {
namespace {

using namespace std::chrono_literals;
using testing::EndOf;
using testing::InPrivateMounts;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

const MonoTime kStart{std::chrono::hours(5)};

Bytes TextBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The messages of a MIDI file as the reader gives them: "time in ms: bytes in hex".
std::vector<std::string> Events(const std::string& file) {
  const TimedMessages read = ReadSmf(TextBytes(file));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < read.Messages.size(); ++i) {
    std::string text =
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(read.Messages[i].Time).count()) +
        ":";
    char hex[4];
    for (const std::uint8_t b : read.BytesOf(i)) {
      std::snprintf(hex, sizeof hex, " %02X", b);
      text += hex;
    }
    out.push_back(text);
  }
  return out;
}

TEST(RecordKind, TheExtensionInAnyCaseGivesTheKind) {
  EXPECT_EQ(RecordKindOf("take.mid"), RecordKind::MidiFile);
  EXPECT_EQ(RecordKindOf("dir.x/TAKE.MID"), RecordKind::MidiFile);
  EXPECT_EQ(RecordKindOf("take.midi"), RecordKind::MidiFile);
  EXPECT_EQ(RecordKindOf("dump.SyX"), RecordKind::SysEx);
  EXPECT_EQ(RecordKindOf("bytes.raw"), RecordKind::Raw);
  EXPECT_EQ(RecordKindOf("mid"), RecordKind::Raw);
  EXPECT_EQ(RecordKindOf("take.mid.bak"), RecordKind::Raw);
}

// One stream for every kind: a note with running status, a clock inside a message, a SysEx in two
// reads, and a message cut off by the end.
struct Arrival {
  Duration At;
  std::string Bytes;
};
const std::vector<Arrival> kArrivals = {
    {10ms, std::string("\x90\x3C\x40\x3E", 4)},
    {20ms, std::string("\x00\xB0\x07\xF8\x64", 5)},
    {1500ms, std::string("\xF0\x41\x10", 3)},
    {1502ms, std::string("\x42\xF7\xC0", 3)},
};

class RecordFileTest : public ::testing::Test {
 protected:
  void Record(const std::string& name, MonoTime end = kStart + 3s) {
    path = dir / name;
    record.Open(path, false, kStart);
    for (const Arrival& arrival : kArrivals) {
      const Bytes bytes = TextBytes(arrival.Bytes);
      record.Arrived(bytes, kStart + arrival.At);
    }
    ASSERT_FALSE(record.StoreAndClose(end));
  }
  TempDir dir;
  RecordFile record;
  std::string path;
};

TEST_F(RecordFileTest, MidiFileHoldsEveryMessageAtItsMillisecond) {
  Record("take.mid");
  const std::string file = ReadFile(path);
  EXPECT_EQ(Events(file),
            (std::vector<std::string>{"10: 90 3C 40", "20: 90 3E 00", "20: F8", "20: B0 07 64",
                                      "1502: F0 41 10 42 F7", "1502: C0"}));
  // Format 0, one track, 500 ticks a quarter; the end of the track at the end of the record.
  EXPECT_EQ(file.substr(0, 14), std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xF4", 14));
  EXPECT_EQ(file.substr(file.size() - 5), std::string("\x8B\x5A\xFF\x2F\x00", 5));  // 3000 - 1502
}

TEST_F(RecordFileTest, SysExFileHoldsTheWholeSysExMessagesAlone) {
  Record("dump.syx");
  EXPECT_EQ(ReadFile(path), "\xF0\x41\x10\x42\xF7");
}

TEST_F(RecordFileTest, RawFileHoldsTheBytesAsTheyCame) {
  Record("bytes.raw");
  std::string all;
  for (const Arrival& arrival : kArrivals) all += arrival.Bytes;
  EXPECT_EQ(ReadFile(path), all);
}

TEST_F(RecordFileTest, SummaryCountsMessagesAndSysExAndTheLength) {
  Record("take.mid", kStart + 3h + 25min + 7s + 900ms);
  // The clock and the cut-off program change are in events of the program's own.
  EXPECT_EQ(record.Summary(), "recorded 6 messages, 1 SysEx, 03:25:07 to " + path +
                                  " (2 in events that only this program replays)");
  RecordFile many;
  many.Open(dir / "many.raw", false, kStart);
  const Bytes clocks(12345, 0xF8);
  many.Arrived(clocks, kStart + 1ms);
  ASSERT_FALSE(many.StoreAndClose(kStart + 59s));
  EXPECT_EQ(many.Summary(), "recorded 12,345 messages, 0 SysEx, 00:00:59 to " + dir / "many.raw");
  EXPECT_EQ(RecordFile().Summary(), "");
}

// A time between two milliseconds goes to the nearer one; half a millisecond goes up.
TEST_F(RecordFileTest, TimesAreRoundedToTheNearestMillisecond) {
  path = dir / "take.mid";
  record.Open(path, false, kStart);
  const Bytes clock = {0xF8};
  for (const Duration at : {Duration(10ms) + 499999ns, Duration(20ms) + 500000ns,
                            Duration(30ms) + 900000ns, Duration(40ms) + 100ns}) {
    record.Arrived(clock, kStart + at);
  }
  ASSERT_FALSE(record.StoreAndClose(kStart + 50ms));
  EXPECT_EQ(Events(ReadFile(path)),
            (std::vector<std::string>{"10: F8", "21: F8", "31: F8", "40: F8"}));
}

// Whether `file` is a whole MIDI file of one track that ends in an end-of-track event exactly
// where its length says, which the reader takes; what is wrong with it otherwise.
std::string FaultOfMidiFile(const std::string& file) {
  if (file.size() < 22) return "shorter than its header";
  std::uint64_t length = 0;
  for (std::size_t i = 18; i < 22; ++i) length = length << 8 | static_cast<std::uint8_t>(file[i]);
  if (22 + length > file.size()) return "its track runs past the end of the file";
  if (file.compare(22 + length - 3, 3, std::string("\xFF\x2F\x00", 3)) != 0) {
    return "its track does not end in an end-of-track event";
  }
  try {
    (void)ReadSmf(TextBytes(file));
  } catch (const SmfError& error) {
    return error.what();
  }
  return "";
}

// A write-out takes several writes; a kill -9 may come between any two. At every one of those
// instants the .mid is a valid file.
TEST_F(RecordFileTest, TheMidiFileIsValidBetweenAnyTwoWritesOfAWriteOut) {
  path = dir / "take.mid";
  std::vector<std::string> faults;
  int writes = 0;
  record.WatchWrites([&] {
    ++writes;
    const std::string fault = FaultOfMidiFile(ReadFile(path));
    if (!fault.empty()) faults.push_back("after write " + std::to_string(writes) + ": " + fault);
  });
  record.Open(path, false, kStart);
  MonoTime now = kStart;
  for (const Arrival& arrival : kArrivals) {
    record.Arrived(TextBytes(arrival.Bytes), now += 1100ms);
  }
  ASSERT_FALSE(record.StoreAndClose(now + 2s));
  EXPECT_GT(writes, 8);
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(Events(ReadFile(path)).size(), 6u);
}

// A .mid's track holds at most 4 GiB (its length is 32 bits): the record stops before it would
// pass that, with the file valid, and says so. The limit is made small here.
TEST_F(RecordFileTest, AMidiFileStopsBeforeItsTrackPassesTheLongestLength) {
  path = dir / "take.mid";
  record.LimitTrackLength(200);
  record.Open(path, false, kStart);
  const Bytes note = {0x90, 0x3C, 0x40};
  MonoTime now = kStart;
  const auto end = EndOf([&] {
    for (int i = 0; i < 1000; ++i) record.Arrived(note, now += 100ms);
  });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, "Record full");
  EXPECT_NE(end->Detail.find("record file " + path + ": a MIDI file's track holds at most 4 GiB"),
            std::string::npos)
      << end->Detail;
  EXPECT_FALSE(record.IsOpen());
  const std::string file = ReadFile(path);
  EXPECT_EQ(FaultOfMidiFile(file), "");
  EXPECT_LE(file.size(), 22u + 200u);
  EXPECT_GT(file.size(), 22u + 150u);
  const std::vector<std::string> events = Events(file);
  EXPECT_EQ(events.size(), record.Messages());
  // Ten notes a second, written out at each second's end.
  char seconds[24];
  std::snprintf(seconds, sizeof seconds, "%02zu", events.size() / 10);
  EXPECT_EQ(record.Summary(), "recorded " + std::to_string(events.size()) +
                                  " messages, 0 SysEx, 00:00:" + seconds + " to " + path +
                                  " (stopped early)");
}

// A SysEx longer than the parser's piece of 1 MiB that never ends (another status byte, or the
// end of the record, cuts it off) leaves nothing in a .syx, and is not counted.
TEST_F(RecordFileTest, ASysExFileHoldsOnlyWholeMessagesHoweverLongTheOneCutOff) {
  path = dir / "dump.syx";
  record.Open(path, false, kStart);
  MonoTime now = kStart;
  const Bytes whole = {0xF0, 0x01, 0x02, 0xF7};
  const Bytes begin = {0xF0};
  const Bytes data(std::size_t{64} << 10, 0x11);
  const Bytes note = {0x90, 0x3C, 0x40};
  const Bytes other = {0xF0, 0x03, 0xF7};
  const auto longSysEx = [&](int pieces) {
    record.Arrived(begin, now += 1ms);
    for (int i = 0; i < pieces; ++i) record.Arrived(data, now += 100ms);
  };
  record.Arrived(whole, now += 1ms);
  longSysEx(24);  // 1.5 MiB over 2.4 seconds
  record.Arrived(note, now += 1ms);
  record.Arrived(other, now += 1ms);
  longSysEx(20);
  ASSERT_FALSE(record.StoreAndClose(now + 1ms));
  EXPECT_EQ(ReadFile(path), "\xF0\x01\x02\xF7\xF0\x03\xF7");
  EXPECT_EQ(record.Summary().substr(0, 30), "recorded 2 messages, 2 SysEx, ");
}

// Another program that cuts the file short, or puts another file in its place, or removes it:
// the next write-out says so and the record stops, writing nothing more into it.
struct ChangeCase {
  const char* Name;
  const char* File;
  void (*Change)(const std::string& path);
  const char* Said;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
  *out << c.Name;
}

class RecordFileChanged : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(RecordFileChanged, TheNextWriteOutStopsTheRecordWithAPlainMessage) {
  const ChangeCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / c.File;
  RecordFile record;
  record.Open(path, false, kStart);
  const Bytes note = {0x90, 0x3C, 0x40};
  record.Arrived(note, kStart + 100ms);
  record.WriteOutIfDue(kStart + 1s);
  c.Change(path);
  const std::string left = std::filesystem::exists(path) ? ReadFile(path) : "(none)";
  record.Arrived(note, kStart + 1100ms);
  const auto end = EndOf([&] { record.WriteOutIfDue(kStart + 2100ms); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, "Path/File access error");
  EXPECT_NE(end->Detail.find("record file " + path + ": " + c.Said), std::string::npos)
      << end->Detail;
  EXPECT_FALSE(record.IsOpen());
  EXPECT_EQ(std::filesystem::exists(path) ? ReadFile(path) : "(none)", left);
  EXPECT_NE(record.Summary().find("(stopped early)"), std::string::npos) << record.Summary();
}

void CutToNothing(const std::string& path) {
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
}
void PutAnotherInItsPlace(const std::string& path) {
  WriteFile(path + ".new", "another");
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}
void RemoveIt(const std::string& path) {
  ASSERT_EQ(::unlink(path.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, RecordFileChanged,
                         ::testing::Values(ChangeCase{"MidiFileCutShort", "take.mid", CutToNothing,
                                                      "cut short by another program"},
                                           ChangeCase{"RawFileCutShort", "take.raw", CutToNothing,
                                                      "cut short by another program"},
                                           ChangeCase{"MidiFileReplaced", "take.mid",
                                                      PutAnotherInItsPlace,
                                                      "replaced or removed by another program"},
                                           ChangeCase{"RawFileRemoved", "take.raw", RemoveIt,
                                                      "replaced or removed by another program"}),
                         [](const auto& p) { return std::string(p.param.Name); });

// Nothing is written out before a second has passed since the last write-out; then all of it at
// once, and the .mid is a valid file holding everything so far after each write-out.
TEST_F(RecordFileTest, WritesOutOnceASecondAndTheMidiFileIsValidEachTime) {
  path = dir / "take.mid";
  record.Open(path, false, kStart);
  EXPECT_EQ(Events(ReadFile(path)), std::vector<std::string>{});
  EXPECT_FALSE(record.NextWriteOut());
  const Bytes note = {0x90, 0x3C, 0x40};
  record.Arrived(note, kStart + 100ms);
  record.Arrived(note, kStart + 999ms);
  EXPECT_EQ(record.NextWriteOut(), kStart + 1s);
  record.WriteOutIfDue(kStart + 999ms);
  EXPECT_EQ(Events(ReadFile(path)), std::vector<std::string>{});
  record.WriteOutIfDue(kStart + 1s);
  EXPECT_EQ(Events(ReadFile(path)), (std::vector<std::string>{"100: 90 3C 40", "999: 90 3C 40"}));
  EXPECT_FALSE(record.NextWriteOut());
  // Bytes that arrive once a second is up are written out as they come.
  const Bytes clock = {0xF8};
  record.Arrived(clock, kStart + 1500ms);
  EXPECT_EQ(record.NextWriteOut(), kStart + 2s);
  record.Arrived(clock, kStart + 2001ms);
  EXPECT_EQ(Events(ReadFile(path)),
            (std::vector<std::string>{"100: 90 3C 40", "999: 90 3C 40", "1500: F8", "2001: F8"}));
  ASSERT_FALSE(record.StoreAndClose(kStart + 2500ms));
  EXPECT_FALSE(record.IsOpen());
  record.Arrived(clock, kStart + 3s);  // closed: nothing more
  EXPECT_EQ(Events(ReadFile(path)).size(), 4u);
}

// A second that brings more than the buffer holds is written out early, so that memory stays
// bounded however fast the input comes.
TEST_F(RecordFileTest, AFullBufferIsWrittenOutBeforeTheSecondIsUp) {
  path = dir / "fast.raw";
  record.Open(path, false, kStart);
  const Bytes chunk(4096, 0xF8);
  std::size_t sent = 0;
  while (sent < kRecordBufferLimit - chunk.size()) {
    record.Arrived(chunk, kStart + 1ms);
    sent += chunk.size();
  }
  EXPECT_EQ(ReadFile(path).size(), 0u);
  record.Arrived(chunk, kStart + 2ms);
  EXPECT_EQ(ReadFile(path).size(), sent + chunk.size());
  EXPECT_FALSE(record.NextWriteOut());
  ASSERT_FALSE(record.StoreAndClose(kStart + 3ms));
}

TEST_F(RecordFileTest, AnExistingFileIsRefusedWithoutForceAndEmptiedWithIt) {
  path = dir / "take.raw";
  WriteFile(path, "kept");
  try {
    record.Open(path, false, kStart);
    FAIL() << "no refusal";
  } catch (const RecordFileExists& error) {
    EXPECT_NE(std::string(error.what()).find("--force"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(record.IsOpen());
  EXPECT_EQ(ReadFile(path), "kept");
  record.Open(path, true, kStart);
  ASSERT_FALSE(record.StoreAndClose(kStart));
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(RecordFileTest, APathThatCannotBeCreatedEndsWithItsFixedText) {
  const auto end = EndOf([&] { record.Open(dir / "missing/take.mid", false, kStart); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, "Path/File access error");
  EXPECT_NE(end->Detail.find("record file " + dir / "missing/take.mid"), std::string::npos)
      << end->Detail;
  ASSERT_EQ(::mkfifo((dir / "fifo.raw").c_str(), 0600), 0);
  const auto fifo = EndOf([&] { record.Open(dir / "fifo.raw", true, kStart); });
  ASSERT_TRUE(fifo);
  EXPECT_EQ(fifo->Text, "Path/File access error");
}

// On a file system of 64 KiB: the write-out that does not fit ends the program with "Disk full",
// and the file keeps what the write-outs before it stored: a .mid stays valid, a .syx holds whole
// messages, a raw file as many bytes as fitted.
struct FullDiskCase {
  const char* Name;
  const char* File;
  std::string Chunk;  // arrives every 100 ms until the disk is full
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
  *out << c.Name;
}

class RecordOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(RecordOnAFullDisk, EndsWithDiskFullAndKeepsWhatWasStoredBefore) {
  VARNELODIUM_NEEDS_ROOT("a private mount namespace with a tmpfs");
  TempDir dir;
  const FullDiskCase& c = GetParam();
  const auto result = InPrivateMounts([&]() -> std::string {
    const std::string disk = dir / "disk";
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) return "not permitted";
    RecordFile record;
    const std::string path = disk + "/" + c.File;
    record.Open(path, false, kStart);
    const Bytes chunk = TextBytes(c.Chunk);
    MonoTime now = kStart;
    const auto end = EndOf([&] {
      for (int i = 0; i < 100000; ++i) record.Arrived(chunk, now += 100ms);
    });
    if (!end) return "no end";
    const std::string stored = ReadFile(path);
    std::filesystem::copy_file(path, dir / c.File);
    return end->Text + "|" + (record.IsOpen() ? "open" : "closed") + "|" +
           std::to_string(stored.size()) + "|" + record.Summary();
  });
  ASSERT_TRUE(result) << "this test needs a private mount namespace and tmpfs mounts";
  const std::string stored = ReadFile(dir / c.File);
  const std::size_t held = std::string(c.File).ends_with(".mid") ? Events(stored).size()
                                                                 : stored.size() / c.Chunk.size();
  // The summary counts what the file holds, not what arrived, and says that it stopped early.
  std::string count = std::to_string(held);
  for (std::size_t at = count.size(); at > 3; at -= 3) count.insert(at - 3, ",");
  const std::string sysEx = std::string(c.File).ends_with(".raw") ? "0" : count;
  ASSERT_EQ(result->substr(0, result->find("SysEx, ") + 7),
            "Disk full|closed|" + std::to_string(stored.size()) + "|recorded " + count +
                " messages, " + sysEx + " SysEx, ");
  EXPECT_TRUE(result->ends_with(" to " + dir / "disk" + "/" + c.File + " (stopped early)"))
      << *result;
  EXPECT_GT(stored.size(), 32u * 1024);
  if (std::string(c.File).ends_with(".mid")) {
    const std::vector<std::string> events = Events(stored);
    ASSERT_FALSE(events.empty());
    for (std::size_t i = 0; i < events.size(); ++i) {
      ASSERT_EQ(events[i], std::to_string(100 * (i + 1)) + ": F0 01 02 03 F7") << i;
    }
  } else {
    ASSERT_EQ(stored.size() % c.Chunk.size(), 0u);
    for (std::size_t at = 0; at < stored.size(); at += c.Chunk.size()) {
      ASSERT_EQ(stored.substr(at, c.Chunk.size()), c.Chunk) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordOnAFullDisk,
    ::testing::Values(FullDiskCase{"MidiFile", "take.mid", "\xF0\x01\x02\x03\xF7"},
                      FullDiskCase{"SysEx", "dump.syx", "\xF0\x01\x02\x03\xF7"},
                      FullDiskCase{"Raw", "bytes.raw", "\xF8"}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace varnelodium
