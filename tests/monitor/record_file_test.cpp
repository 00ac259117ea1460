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

#include "driver/midi_in/smf_reader.h"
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
  EXPECT_EQ(record.Summary(), "recorded 6 messages, 1 SysEx, 03:25:07 to " + path);
  RecordFile many;
  many.Open(dir / "many.raw", false, kStart);
  const Bytes clocks(12345, 0xF8);
  many.Arrived(clocks, kStart + 1ms);
  ASSERT_FALSE(many.StoreAndClose(kStart + 59s));
  EXPECT_EQ(many.Summary(), "recorded 12,345 messages, 0 SysEx, 00:00:59 to " + dir / "many.raw");
  EXPECT_EQ(RecordFile().Summary(), "");
}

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
           std::to_string(stored.size());
  });
  ASSERT_TRUE(result) << "this test needs a private mount namespace and tmpfs mounts";
  const std::string stored = ReadFile(dir / c.File);
  ASSERT_EQ(*result, "Disk full|closed|" + std::to_string(stored.size()));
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
