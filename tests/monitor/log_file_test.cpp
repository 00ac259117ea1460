/*
 * Checks the monitor's log file as bytes on disk: where writing starts in an existing file, the
 * header with its rounded time, the fixed line length, buffering, locking, and the text with which
 * each failure ends the program. The normal order is open, header, lines, close, and lines may
 * wait in memory until a flush, a full buffer or the close stores them. Failures come from odd
 * paths, special devices and small or read-only mounts in a child. After a failed open or close,
 * the descriptor must be -1 and a further close must do nothing.
 */
#include "monitor/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "control/program_state.h"
#include "monitor/event_line.h"
#include "monitor_support.h"
#include "support/fake_clock.h"

namespace varnelodium {
namespace {

using testing::EndOf;
using testing::FakeClock;
using testing::InPrivateMounts;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// 51 bytes: a blank with CR LF (3), date and time (22) with CR LF, 22 dashes with CR LF. The time
// is the fixture's 10:15:30.75 after rounding.
const std::string kHeader = " \r\n07-04-2023    10:15:31\r\n----------------------\r\n";

// A stored line: 41 characters and CR LF, 43 bytes.
std::string Logged(int value) {
  return FormatEventLine(static_cast<Int16>(value), " Data") + "\r\n";
}

class LogFileTest : public ::testing::Test {
 protected:
  LogFileTest() {
    state.Io.Time = &clock;
    state.Monitor.Log.Path = dir / "monitor.dat";
    // The last number is hundredths of a second; 75 makes the header show second 31.
    clock.SetLocalTime({2023, 7, 4, 10, 15, 30, 75});
  }
  // One switching-on of logging: open, header, the lines, close.
  void Block(std::initializer_list<int> values) {
    OpenLogFile(state.Monitor.Log);
    WriteLogHeader(state.Monitor.Log, state.Io.Time->LocalNow());
    for (int value : values)
      WriteLogLine(state.Monitor.Log, FormatEventLine(static_cast<Int16>(value), " Data"));
    // The close stores whatever is still pending, so File() can be read right after a block.
    CloseLogFile(state.Monitor.Log);
  }
  std::string File() const { return ReadFile(state.Monitor.Log.Path); }
  TempDir dir;
  FakeClock clock;
  ProgramState state;
};

TEST_F(LogFileTest, NewFileStartsWithTheHeaderAndHoldsLinesOf43Bytes) {
  Block({0x90, 0x3C});
  const std::string bytes = File();
  EXPECT_EQ(bytes, kHeader + Logged(0x90) + Logged(0x3C));
  EXPECT_EQ(kHeader.size(), 51u);
  // 51 + 2 × 43 = 137 bytes.
  EXPECT_EQ(bytes.size(), 51u + 2u * 43u);
  // Trailing blanks are kept: the description field is filled to its width.
  EXPECT_EQ(bytes.substr(51 + 41 - 5, 7), "     \r\n");
  struct stat info {};
  ASSERT_EQ(::stat(state.Monitor.Log.Path.c_str(), &info), 0);
  // The mask can only be read by setting it, so it is set to 0 for a moment and put back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The file mode depends on the mask of whoever runs the test: with 022 it stays 0644, with 077
  // it becomes 0600.
  EXPECT_EQ(info.st_mode & 07777, 0644 & ~mask);
}

// The file's bytes before and after a block that writes the header and nothing else.
struct ExistingCase {
  const char* name;
  std::string before;
  std::string after;  // the file after one block with no lines
};

void PrintTo(const ExistingCase& c, std::ostream* out) {
  *out << c.name;
}

class ExistingFile : public LogFileTest, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingFile, IsWrittenFromItsFirstEndMarkOrItsEnd) {
  // The file must exist before the block opens it, since the starting position is found from its
  // contents.
  WriteFile(state.Monitor.Log.Path, GetParam().before);
  Block({});
  EXPECT_EQ(File(), GetParam().after);
}

const std::string kOld = "old line\r\n";
// The 51-byte header replaces the mark and whatever follows within its length. With 80 Z after the
// mark, it covers the mark and 50 of them, so 30 remain. In MarkFirstOfTheLast128 the file has 129
// bytes and the mark is the second, just inside the last 128; the header covers it and 50 of the
// 127 letters. One letter more after the mark pushes it out of reach, and the header goes to the
// end.
INSTANTIATE_TEST_SUITE_P(
    LogFile, ExistingFile,
    ::testing::Values(ExistingCase{"EndsInMark", kOld + "\x1A", kOld + kHeader},
                      ExistingCase{"NoMarkIsExtended", kOld, kOld + kHeader},
                      ExistingCase{"FirstOfTwoMarks", kOld + "\x1A" + "ab\x1A", kOld + kHeader},
                      // Never shortened: what lies after the mark beyond the new text stays.
                      ExistingCase{"BytesAfterTheMarkStay", kOld + "\x1A" + std::string(80, 'Z'),
                                   kOld + kHeader + std::string(30, 'Z')},
                      // Only the last 128 bytes count: an earlier mark is left alone.
                      ExistingCase{"MarkBeforeTheLast128", "\x1A" + std::string(128, 'a'),
                                   "\x1A" + std::string(128, 'a') + kHeader},
                      ExistingCase{"MarkFirstOfTheLast128", "b\x1A" + std::string(127, 'a'),
                                   "b" + kHeader + std::string(127 - 50, 'a')},
                      ExistingCase{"OnlyTheMark", "\x1A", kHeader}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LogFileTest, TwoBlocksInOneVisitEachWithItsOwnTime) {
  Block({1});
  // Ten hundredths round down, so the second header keeps second 2.
  clock.SetLocalTime({2023, 7, 4, 10, 16, 2, 10});
  Block({2, 3});
  // The second block follows the first directly, because a block leaves no mark at its end and the
  // file is simply extended.
  EXPECT_EQ(File(), kHeader + Logged(1) + " \r\n07-04-2023    10:16:02\r\n" + std::string(22, '-') +
                        "\r\n" + Logged(2) + Logged(3));
}

// A local time as year, month, day, hour, minute, second and hundredths, with the 22 characters
// expected in the header.
struct ClockCase {
  const char* name;
  LocalTime time;
  std::string line;
};

void PrintTo(const ClockCase& c, std::ostream* out) {
  *out << c.name;
}

class HeaderClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(HeaderClock, RoundsTheHundredthsIntoTheSeconds) {
  const std::string header = FormatLogHeader(GetParam().time);
  ASSERT_EQ(header.size(), 51u);
  // Skips the blank, CR and LF at the front and takes the date and time.
  EXPECT_EQ(header.substr(3, 22), GetParam().line);
}

// From 50 hundredths up the second is raised, and the carry runs on: 10:59:59.50 becomes 11:00:00.
// At 23:59:59.50 the same carry would need the next day's date, so the time stays at 23:59:59. The
// date is written month first.
INSTANTIATE_TEST_SUITE_P(
    LogFile, HeaderClock,
    ::testing::Values(
        ClockCase{"Up", {2023, 7, 4, 10, 15, 30, 75}, "07-04-2023    10:15:31"},
        ClockCase{"Down", {2023, 7, 4, 10, 15, 30, 49}, "07-04-2023    10:15:30"},
        ClockCase{"IntoTheHour", {2023, 7, 4, 10, 59, 59, 50}, "07-04-2023    11:00:00"},
        ClockCase{"IntoTheMinute", {2023, 7, 4, 0, 0, 59, 99}, "07-04-2023    00:01:00"},
        // The day's last half second stays in the day.
        ClockCase{"LastHalfSecond", {2024, 12, 31, 23, 59, 59, 50}, "12-31-2024    23:59:59"},
        ClockCase{"LeadingZeros", {2005, 1, 2, 3, 4, 5, 0}, "01-02-2005    03:04:05"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LogFileTest, FlushWritesPendingLinesWhileTheFileStaysOpen) {
  OpenLogFile(state.Monitor.Log);
  WriteLogHeader(state.Monitor.Log, state.Io.Time->LocalNow());
  WriteLogLine(state.Monitor.Log, FormatEventLine(1, " Data"));
  FlushLogFile(state.Monitor.Log);
  // Read while the log is still open, so the bytes got there through the flush and not through a
  // close.
  EXPECT_EQ(File(), kHeader + Logged(1));
  EXPECT_GE(state.Monitor.Log.Descriptor, 0);
  // Past the buffer's size, lines are written out without being asked.
  const std::size_t lines = kLogBufferSize / 43 + 1;
  for (std::size_t i = 0; i < lines; ++i) {
    WriteLogLine(state.Monitor.Log, FormatEventLine(2, " Data"));
  }
  EXPECT_GE(File().size(), kLogBufferSize);
  CloseLogFile(state.Monitor.Log);
  // The extra one is the line flushed earlier; the close must add the remainder without repeating
  // what was already written.
  EXPECT_EQ(File().size(), 51u + (lines + 1) * 43u);
}

TEST_F(LogFileTest, ClosingWhenNotOpenDoesNothing) {
  // Here the log has never been opened; the second call below meets one that was opened and
  // closed.
  EXPECT_FALSE(EndOf([&] { CloseLogFile(state.Monitor.Log); }));
  Block({1});
  EXPECT_FALSE(EndOf([&] { CloseLogFile(state.Monitor.Log); }));
  // The additional close wrote nothing a second time.
  EXPECT_EQ(File(), kHeader + Logged(1));
}

TEST_F(LogFileTest, SecondProgramLoggingToTheSameFileIsRefused) {
  // Another open file description holds the lock, as another program would.
  const int other = ::open(state.Monitor.Log.Path.c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(other, 0);
  // A flock lock belongs to the open file description, not to the process, so the log's own open
  // of the same path conflicts with it even inside one program.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  const auto end = EndOf([&] { OpenLogFile(state.Monitor.Log); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, "Permission denied");
  EXPECT_NE(end->Detail.find("locked by another program"), std::string::npos) << end->Detail;
  EXPECT_NE(end->Detail.find(state.Monitor.Log.Path), std::string::npos) << end->Detail;
  // A refused open must not keep a descriptor, or later writes and closes would act on it.
  EXPECT_EQ(state.Monitor.Log.Descriptor, -1);
  ::close(other);
  // Closing the other descriptor released the lock. The file it created is empty, so the log
  // starts with its header as in a new file.
  Block({1});
  EXPECT_EQ(File(), kHeader + Logged(1));
}

// The function either puts something in the way at the given path or changes the path, which is
// why it receives it by reference. The cases use lambdas without captures, since only those
// convert to a plain function pointer.
struct OpenFault {
  const char* name;
  std::string_view text;
  void (*prepare)(const TempDir& dir, std::string& path);
};

void PrintTo(const OpenFault& c, std::ostream* out) {
  *out << c.name;
}

class LogOpenFault : public LogFileTest, public ::testing::WithParamInterface<OpenFault> {};

TEST_P(LogOpenFault, EndsTheProgramWithItsText) {
  // Has to run first, as it may replace the path that OpenLogFile is about to use.
  GetParam().prepare(dir, state.Monitor.Log.Path);
  const auto end = EndOf([&] { OpenLogFile(state.Monitor.Log); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, GetParam().text);
  EXPECT_EQ(end->ExitStatus, 1);
  EXPECT_NE(end->Detail.find(state.Monitor.Log.Path), std::string::npos) << end->Detail;
  EXPECT_EQ(state.Monitor.Log.Descriptor, -1);
}

// The name of 300 characters is beyond the 255 bytes that Linux file systems commonly allow for
// one name. The FIFO gives its owner read and write permission, so it is turned down for its kind
// and not for its mode.
INSTANTIATE_TEST_SUITE_P(LogFile, LogOpenFault,
                         ::testing::Values(OpenFault{"DirectoryInItsPlace",
                                                     "Path/File access error",
                                                     [](const TempDir&, std::string& path) {
                                                       std::filesystem::create_directory(path);
                                                     }},
                                           OpenFault{"MissingParent", "Path/File access error",
                                                     [](const TempDir& dir, std::string& path) {
                                                       path = dir / "missing/monitor.dat";
                                                     }},
                                           OpenFault{"ParentIsAFile", "Path/File access error",
                                                     [](const TempDir& dir, std::string& path) {
                                                       WriteFile(dir / "file", "x");
                                                       path = dir / "file/monitor.dat";
                                                     }},
                                           OpenFault{"NameTooLong", "Path/File access error",
                                                     [](const TempDir& dir, std::string& path) {
                                                       path = dir / std::string(300, 'm');
                                                     }},
                                           OpenFault{"Fifo", "Path/File access error",
                                                     [](const TempDir&, std::string& path) {
                                                       ::mkfifo(path.c_str(), 0600);
                                                     }}),
                         [](const auto& p) { return std::string(p.param.name); });

// A write that the disk cannot take, found when the lines are stored: the program ends with the
// file closed, and no second attempt is made.
TEST_F(LogFileTest, FullDeviceEndsWithDiskFullAndLeavesTheFileClosed) {
  // Opening this device succeeds and each write to it fails for lack of space. The header and the
  // line wait in the buffer, so the failure first appears in the close.
  state.Monitor.Log.Path = "/dev/full";
  OpenLogFile(state.Monitor.Log);
  WriteLogHeader(state.Monitor.Log, state.Io.Time->LocalNow());
  WriteLogLine(state.Monitor.Log, FormatEventLine(1, " Data"));
  const auto end = EndOf([&] { CloseLogFile(state.Monitor.Log); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, "Disk full");
  EXPECT_NE(end->Detail.find("/dev/full"), std::string::npos) << end->Detail;
  EXPECT_EQ(state.Monitor.Log.Descriptor, -1);
  // The unsaved lines are dropped along with the descriptor. Were they kept, the next close would
  // try to write them and fail again.
  EXPECT_TRUE(state.Monitor.Log.Pending.empty());
  EXPECT_FALSE(EndOf([&] { CloseLogFile(state.Monitor.Log); }));
  ProgramEnd quit;
  ReleaseEverything(state, quit);
  // Leaving the program after the failure must not report it a second time.
  EXPECT_EQ(quit.ExitStatus, 0) << quit.Text;
}

TEST_F(LogFileTest, CharacterDeviceWithoutSyncIsLoggedTo) {
  // fsync is not supported on this device and reports an error, which must not count as a failure
  // to store the lines.
  state.Monitor.Log.Path = "/dev/null";
  Block({1, 2});
  EXPECT_EQ(state.Monitor.Log.Descriptor, -1);
}

TEST(LogFailureTable, CausesThatNoTestMachineCanProvoke) {
  // The function maps an errno value straight to its text, so these causes can be checked without
  // producing them. An exhausted quota shares its text with a full disk.
  EXPECT_EQ(LogFailureText(EDQUOT), "Disk full");
  EXPECT_EQ(LogFailureText(ENOMEDIUM), "Disk not ready");
  EXPECT_EQ(LogFailureText(EMEDIUMTYPE), "Disk-media error");
  EXPECT_EQ(LogFailureText(EIO), "Device I/O error");
  EXPECT_EQ(LogFailureText(EFBIG), "Path/File access error");
  EXPECT_EQ(LogFailureText(EPERM), "Permission denied");
}

// Faults of real file systems, each in a child with mounts of its own.
TEST_F(LogFileTest, ReadOnlyFileSystemIsPermissionDenied) {
  const auto result = InPrivateMounts([&]() -> std::string {
    const std::string source = dir / "source";
    const std::string readOnly = dir / "ro";
    std::filesystem::create_directory(source);
    std::filesystem::create_directory(readOnly);
    // Written through the source directory, as the other path will refuse writes once it is
    // mounted read-only.
    WriteFile(source + "/monitor.dat", "kept\r\n");
    // Two steps are needed: a plain bind mount ignores the read-only flag, so the mount is made
    // first and then remounted with it.
    if (::mount(source.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0) {
      return "not permitted";
    }
    ProgramState child;
    child.Io.Time = &clock;
    child.Monitor.Log.Path = readOnly + "/monitor.dat";
    const auto end = EndOf([&] { OpenLogFile(child.Monitor.Log); });
    // The file's contents go back with the end text, so the comparison also shows that the refused
    // open left them unchanged.
    return end ? end->Text + "|" + ReadFile(child.Monitor.Log.Path) : "no end";
  });
  if (!result) GTEST_SKIP() << "mounts are not permitted here";
  EXPECT_EQ(*result, "Permission denied|kept\r\n");
}

TEST_F(LogFileTest, FullFileSystemIsDiskFullAndKeepsTheLinesStoredBefore) {
  const auto result = InPrivateMounts([&]() -> std::string {
    const std::string disk = dir / "disk";
    std::filesystem::create_directory(disk);
    // A 64 KiB file system in memory can be filled quickly and without touching the real disk.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) return "not permitted";
    ProgramState child;
    child.Io.Time = &clock;
    child.Monitor.Log.Path = disk + "/monitor.dat";
    OpenLogFile(child.Monitor.Log);
    WriteLogHeader(child.Monitor.Log, clock.LocalNow());
    WriteLogLine(child.Monitor.Log, FormatEventLine(1, " Data"));
    WriteLogLine(child.Monitor.Log, FormatEventLine(2, " Data"));
    // Puts the header and both lines on the disk while there is still room; these are the bytes
    // that must survive.
    FlushLogFile(child.Monitor.Log);
    // Fill the disk to the last byte.
    const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    // Whole blocks fill the disk fast, and single bytes then use up what is too small for a block.
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    while (::write(filler, block.data(), 1) > 0) {
    }
    ::close(filler);
    // The write may fail in the loop, when the buffer fills, or only in the close, so both are
    // inside the call that catches the end.
    const auto end = EndOf([&] {
      for (int i = 0; i < 1000; ++i) WriteLogLine(child.Monitor.Log, FormatEventLine(3, " Data"));
      CloseLogFile(child.Monitor.Log);
    });
    if (!end) return "no end";
    const std::string stored = ReadFile(child.Monitor.Log.Path);
    // Compares just the first 137 bytes, since some later lines may still fit in space that the
    // log file already occupies.
    return end->Text + "|" + (child.Monitor.Log.Descriptor == -1 ? "closed" : "open") + "|" +
           stored.substr(0, 51 + 2 * 43);
  });
  if (!result) GTEST_SKIP() << "mounts are not permitted here";
  EXPECT_EQ(*result, "Disk full|closed|" + kHeader + Logged(1) + Logged(2));
}

// The write that fills the disk takes only part of a line: that part is cut off again, so the
// file holds the header and every whole line that fitted, and nothing after them.
TEST_F(LogFileTest, FullFileSystemKeepsOnlyWholeLines) {
  const auto result = InPrivateMounts([&]() -> std::string {
    const std::string disk = dir / "disk";
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) return "not permitted";
    ProgramState child;
    child.Io.Time = &clock;
    child.Monitor.Log.Path = disk + "/monitor.dat";
    const auto end = EndOf([&] {
      OpenLogFile(child.Monitor.Log);
      WriteLogHeader(child.Monitor.Log, clock.LocalNow());
      // 2000 lines of 43 bytes are 86000 bytes, more than the 65536 available, so the disk is
      // certain to fill. The changing value lets the check below notice a lost or repeated line.
      for (int i = 0; i < 2000; ++i)
        WriteLogLine(child.Monitor.Log, FormatEventLine(static_cast<Int16>(i % 256), " Data"));
      CloseLogFile(child.Monitor.Log);
    });
    if (!end) return "no end";
    return end->Text + "|" + ReadFile(child.Monitor.Log.Path);
  });
  if (!result) GTEST_SKIP() << "mounts are not permitted here";
  // The first bar separates the end text from the file's contents.
  const std::size_t bar = result->find('|');
  ASSERT_EQ(result->substr(0, bar), "Disk full");
  const std::string stored = result->substr(bar + 1);
  // Any remainder would be part of a line left behind by the write that failed.
  ASSERT_EQ((stored.size() - kHeader.size()) % 43, 0u) << stored.size() << " bytes";
  const std::size_t lines = (stored.size() - kHeader.size()) / 43;
  // Another 43 bytes must not have fitted. If the log gets all 65536 bytes, 1522 lines and the
  // header take 65497, and one more line would reach 65540.
  EXPECT_GT(stored.size() + 43, 64u * 1024) << "the disk was not full";
  // Rebuilds the file from the number of lines found, since how many fit is the file system's
  // affair, while their order and contents are fixed.
  std::string expected = kHeader;
  for (std::size_t i = 0; i < lines; ++i) expected += Logged(static_cast<int>(i % 256));
  EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace varnelodium
