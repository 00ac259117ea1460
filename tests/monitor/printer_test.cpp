#include "monitor/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "control/program_state.h"
#include "monitor/event_line.h"
#include "monitor/log_file.h"
#include "monitor_support.h"
#include "support/fake_clock.h"

namespace varnelodium {
namespace {

using testing::EndOf;
using testing::FakeClock;
using testing::ReadFile;
using testing::TempDir;

class PrinterTest : public ::testing::Test {
 protected:
  PrinterTest() {
    state.Io.Time = &clock;
    state.Monitor.Log.Path = dir / "monitor.dat";
    state.Monitor.Print.Path = dir / "printer.txt";
  }
  ~PrinterTest() override { ClosePrinter(state.Monitor.Print); }
  std::optional<ProgramEnd> Print(int value) {
    return EndOf([&] {
      PrintLine(state.Monitor.Print, state.Monitor.Log,
                FormatEventLine(static_cast<Int16>(value), " Data"));
    });
  }
  static std::string Printed(int value) {
    return FormatEventLine(static_cast<Int16>(value), " Data") + "\r\n";
  }
  TempDir dir;
  FakeClock clock;
  ProgramState state;
};

TEST_F(PrinterTest, PrintFileIsCreatedOpenedOnceAndAppendedTo) {
  EXPECT_FALSE(Print(1));
  const int descriptor = state.Monitor.Print.Descriptor;
  EXPECT_GE(descriptor, 0);
  EXPECT_FALSE(Print(2));
  EXPECT_EQ(state.Monitor.Print.Descriptor, descriptor);
  ClosePrinter(state.Monitor.Print);
  EXPECT_EQ(state.Monitor.Print.Descriptor, -1);
  // A later run adds to what was printed before.
  EXPECT_FALSE(Print(3));
  ClosePrinter(state.Monitor.Print);
  EXPECT_EQ(ReadFile(state.Monitor.Print.Path), Printed(1) + Printed(2) + Printed(3));
}

TEST_F(PrinterTest, LineLongerThanThePrinterIsBrokenAfter80Characters) {
  EXPECT_FALSE(
      EndOf([&] { PrintLine(state.Monitor.Print, state.Monitor.Log, std::string(85, 'x')); }));
  ClosePrinter(state.Monitor.Print);
  EXPECT_EQ(ReadFile(state.Monitor.Print.Path), std::string(80, 'x') + "\r\nxxxxx\r\n");
}

struct PrinterFault {
  const char* name;
  std::string_view text;
  // Sets the printer's path; may return a descriptor for the test to close afterwards.
  int (*prepare)(const TempDir& dir, std::string& path);
};

void PrintTo(const PrinterFault& c, std::ostream* out) {
  *out << c.name;
}

class PrinterFaults : public PrinterTest, public ::testing::WithParamInterface<PrinterFault> {};

TEST_P(PrinterFaults, EndTheProgramWithTheirText) {
  const int held = GetParam().prepare(dir, state.Monitor.Print.Path);
  const auto end = Print(1);
  if (held >= 0) ::close(held);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, GetParam().text);
  EXPECT_EQ(end->ExitStatus, 1);
  EXPECT_NE(end->Detail.find(state.Monitor.Print.Path), std::string::npos) << end->Detail;
  EXPECT_EQ(state.Monitor.Print.Descriptor, -1);
}

INSTANTIATE_TEST_SUITE_P(Printer, PrinterFaults,
                         ::testing::Values(
                             // Under /dev a missing name is a missing device, never a new file.
                             PrinterFault{"NoDevice", "Device unavailable",
                                          [](const TempDir&, std::string& path) {
                                            path = "/dev/varnelodium-no-such-printer";
                                            return -1;
                                          }},
                             PrinterFault{"MissingDirectory", "Device unavailable",
                                          [](const TempDir& dir, std::string& path) {
                                            path = dir / "missing/lp0";
                                            return -1;
                                          }},
                             PrinterFault{"Directory", "Device unavailable",
                                          [](const TempDir& dir, std::string& path) {
                                            path = dir.Path();
                                            return -1;
                                          }},
                             // ENOSPC from a printer is paper out.
                             PrinterFault{"FullDevice", "Out of paper",
                                          [](const TempDir&, std::string& path) {
                                            path = "/dev/full";
                                            return -1;
                                          }},
                             // A FIFO that nobody reads: ENXIO at once instead of a hanging open.
                             PrinterFault{"FifoWithoutReader", "Device unavailable",
                                          [](const TempDir& dir, std::string& path) {
                                            path = dir / "fifo";
                                            ::mkfifo(path.c_str(), 0600);
                                            return -1;
                                          }}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PrinterTest, MissingDeviceIsNotCreated) {
  state.Monitor.Print.Path = "/dev/varnelodium-no-such-printer";
  ASSERT_TRUE(Print(1));
  EXPECT_FALSE(std::filesystem::exists(state.Monitor.Print.Path));
}

// A printer that takes nothing holds a line for the bound, then it is not ready.
TEST_F(PrinterTest, BusyPrinterTimesOutAfterTheBound) {
  state.Monitor.Print.Path = dir / "fifo";
  ASSERT_EQ(::mkfifo(state.Monitor.Print.Path.c_str(), 0600), 0);
  const int reader = ::open(state.Monitor.Print.Path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETPIPE_SZ, 4096);
  state.Monitor.Print.BusyBound = std::chrono::milliseconds(200);
  std::optional<ProgramEnd> end;
  const auto start = MonoClock::now();
  MonoTime lastStart = start;
  for (int i = 0; i < 10000 && !end; ++i) {
    lastStart = MonoClock::now();
    end = Print(i % 256);
  }
  const auto held = MonoClock::now() - lastStart;
  ::close(reader);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, "Device timeout");
  EXPECT_GE(held, std::chrono::milliseconds(200));
  EXPECT_LT(held, std::chrono::seconds(20));
}

// The reader going away is a refused write, not a SIGPIPE that kills the program.
TEST_F(PrinterTest, ReaderGoneIsDeviceUnavailable) {
  state.Monitor.Print.Path = dir / "fifo";
  ASSERT_EQ(::mkfifo(state.Monitor.Print.Path.c_str(), 0600), 0);
  const int reader = ::open(state.Monitor.Print.Path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(Print(1));
  char line[43];
  EXPECT_EQ(::read(reader, line, sizeof line), 43);
  ::close(reader);
  const auto end = Print(2);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, "Device unavailable");
  EXPECT_NE(end->Detail.find("Broken pipe"), std::string::npos) << end->Detail;
}

// The way out on a printer failure stores the log first; a log that fails as well is named in
// the detail, and the printer's text stays the one reported.
TEST_F(PrinterTest, FailureWhileTheLogFailsTooReportsThePrinter) {
  state.Monitor.Log.Path = "/dev/full";
  OpenLogFile(state.Monitor.Log);
  WriteLogHeader(state.Monitor.Log, state.Io.Time->LocalNow());
  state.Monitor.Print.Path = "/dev/varnelodium-no-such-printer";
  const auto end = Print(1);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, "Device unavailable");
  EXPECT_NE(end->Detail.find("Disk full"), std::string::npos) << end->Detail;
  EXPECT_EQ(state.Monitor.Log.Descriptor, -1);
  ProgramEnd quit;
  ReleaseEverything(state, quit);
  EXPECT_EQ(quit.ExitStatus, 0) << quit.Text;
}

TEST(PrinterFailureTable, FaultsOfRealPrinters) {
  EXPECT_EQ(PrinterFailureText(ENODEV), "Device unavailable");
  EXPECT_EQ(PrinterFailureText(ENOSPC), "Out of paper");
  EXPECT_EQ(PrinterFailureText(EIO), "Device fault");
  EXPECT_EQ(PrinterFailureText(kPrinterBusyError), "Device timeout");
  EXPECT_EQ(PrinterFailureText(EFAULT), "Device I/O error");
}

}  // namespace
}  // namespace varnelodium
