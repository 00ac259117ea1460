// Live inputs with real writer processes: FIFOs, pipes and pseudo-terminals.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "control/program_state.h"
#include "driver/emulation/emulated_mpu401.h"
#include "driver/midi_in/midi_in_test_support.h"
#include "driver/midi_in/open_source.h"
#include "driver/midi_in/serial_port.h"
#include "support/fake_clock.h"
#include "support/wiring.h"

namespace varnelodium::testing {
namespace {

using std::chrono::milliseconds;

// A child process that runs `body` and ends; waited for by Wait() or at destruction.
class Writer {
 public:
  explicit Writer(const std::function<void()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) {
      body();
      ::_exit(0);
    }
  }
  ~Writer() { Wait(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  int Wait() {
    int status = -1;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

void WriteAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ::_exit(3);
    done += static_cast<std::size_t>(n);
  }
}

// Opens `path` for writing in the child, writes, and closes.
std::function<void()> WriteTo(const std::string& path, const Bytes& bytes) {
  return [path, bytes] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) ::_exit(2);
    WriteAll(fd, bytes);
    ::close(fd);
  };
}

// True when the descriptor becomes ready within `ms` (a hang-up counts).
bool ReadyWithin(int fd, int ms) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, ms) > 0;
}

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 997);
  return bytes;
}

class FifoSource : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0); }
  ScratchDir dir_;
  std::string fifo_ = dir_.Path("midi.fifo");
};

// In the monitor, writers come and go; the input waits for the next without ending or spinning.
TEST_F(FifoSource, InTheMonitorOutlivesItsWriters) {
  const auto source = OpenMidiSource({.Input = fifo_});
  EXPECT_TRUE(source->Live());
  EXPECT_EQ(source->Describe(), "FIFO " + fifo_);
  Writer first(WriteTo(fifo_, {0x90, 60, 100}));
  EXPECT_EQ(ReadLive(*source, 3), (Bytes{0x90, 60, 100}));
  EXPECT_EQ(first.Wait(), 0);
  const WakeHint hint = source->NextWake(MonoClock::now());
  ASSERT_GE(hint.Descriptor, 0);
  EXPECT_FALSE(hint.Due);
  EXPECT_FALSE(ReadyWithin(hint.Descriptor, 100)) << "a gone writer must not wake the wait";
  std::uint8_t byte;
  EXPECT_EQ(source->Read({&byte, 1}, MonoClock::now()), 0u);
  EXPECT_FALSE(source->Ended());
  Writer second(WriteTo(fifo_, {0x80, 60, 0}));
  EXPECT_EQ(ReadLive(*source, 3), (Bytes{0x80, 60, 0}));
  EXPECT_FALSE(source->Ended());
}

// The screen takes its input at frame pace: meanwhile a FIFO holds far more than its usual 64 KB
// (a frame's time at a thousand times the MIDI rate is 56 KB), so a writer is not held back.
TEST_F(FifoSource, InTheMonitorHoldsFarMoreThanAFramesBytes) {
  const auto source = OpenMidiSource({.Input = fifo_});
  const int writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const Bytes data = Pattern(512 * 1024);
  std::size_t taken = 0;
  while (taken < data.size()) {
    const ssize_t count = ::write(writer, data.data() + taken, data.size() - taken);
    if (count <= 0) break;
    taken += static_cast<std::size_t>(count);
  }
  ::close(writer);
  EXPECT_EQ(taken, data.size()) << "the FIFO took only " << taken << " bytes";
  EXPECT_EQ(ReadLive(*source, data.size()), data);
}

// With --dump, the end of the writer's data is the end of the input. Opening does not wait for a
// writer, and no writer yet is not an end.
TEST_F(FifoSource, InDumpModeEndsWithItsWriter) {
  const auto source = OpenMidiSource({.Input = fifo_, .Dump = true});
  std::uint8_t byte;
  EXPECT_EQ(source->Read({&byte, 1}, MonoClock::now()), 0u);
  EXPECT_FALSE(source->Ended());
  const WakeHint hint = source->NextWake(MonoClock::now());
  ASSERT_GE(hint.Descriptor, 0);
  EXPECT_FALSE(ReadyWithin(hint.Descriptor, 100)) << "no writer yet must not wake the wait";
  const Bytes data = Pattern(200000);
  Writer writer(WriteTo(fifo_, data));
  EXPECT_EQ(ReadLive(*source, data.size() + 1), data);
  EXPECT_TRUE(source->Ended());
  EXPECT_EQ(source->Lost(), 0u);
}

// With --dump, bytes already waiting when the program starts are decoded too: the interface holds
// the input until UART mode instead of dropping it while it is reset. In the monitor the input is
// a cable, and what comes before UART mode is dropped, as the interface drops it.
TEST_F(FifoSource, InDumpModeBytesWaitingBeforeUartModeAreKept) {
  for (const bool dump : {true, false}) {
    auto source = OpenMidiSource({.Input = fifo_, .Dump = dump});
    Writer writer(WriteTo(fifo_, {0x90, 60, 100}));
    ASSERT_EQ(writer.Wait(), 0);
    FakeClock clock;
    EmulatedMpu401 mpu(clock, std::move(source));
    mpu.HoldInputOutsideUart(dump);
    ProgramState state;
    testing::Wire(state, &mpu, clock);
    Int16 result = 0;
    SendCommand(state.Driver, CmdReset, result);
    SendCommand(state.Driver, CmdUartMode, result);
    Bytes got;
    std::uint8_t byte = 0;
    while (ReadData(state.Driver, 1, &byte, milliseconds(50))) got.push_back(byte);
    EXPECT_EQ(got, dump ? (Bytes{0x90, 60, 100}) : Bytes{}) << "dump " << dump;
  }
}

// A writer faster than the interface waits for it (back-pressure): nothing is lost.
TEST_F(FifoSource, SlowReaderHoldsTheWriterBackWithoutLoss) {
  const auto source = OpenMidiSource({.Input = fifo_, .Dump = true});
  const Bytes data = Pattern(3 << 20);
  Writer writer(WriteTo(fifo_, data));
  // Time for the writer to fill the source's buffer and the pipe, while the interface takes
  // nothing; the writer then waits.
  const auto until = MonoClock::now() + milliseconds(300);
  for (MonoTime now = MonoClock::now(); now < until; now = MonoClock::now()) {
    source->Read({}, now);
    ::usleep(2000);
  }
  EXPECT_EQ(ReadLive(*source, data.size() + 1, std::chrono::seconds(30)), data);
  EXPECT_TRUE(source->Ended());
  EXPECT_EQ(source->Lost(), 0u);
}

// Standard input: its end of file is the end, and a writer that is there but silent never makes
// a read block.
TEST(StdinSource, EndsAtEndOfFileAndNeverBlocks) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_EQ(::dup2(pipe_fds[0], STDIN_FILENO), STDIN_FILENO);
  ::close(pipe_fds[0]);
  {
    const auto source = OpenMidiSource({.Input = "-"});
    EXPECT_EQ(source->Describe(), "standard input");
    std::uint8_t byte;
    EXPECT_EQ(source->Read({&byte, 1}, MonoClock::now()), 0u);
    EXPECT_FALSE(source->Ended());
    {
      Writer writer([&] { WriteAll(pipe_fds[1], {0xF8, 0xFA, 0xFC}); });
    }
    ::close(pipe_fds[1]);
    EXPECT_EQ(ReadLive(*source, 4), (Bytes{0xF8, 0xFA, 0xFC}));
    EXPECT_TRUE(source->Ended());
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

// A pseudo-terminal stands in for a serial MIDI port.
class PtySource : public ::testing::Test {
 protected:
  void SetUp() override { master_ = OpenMaster(slave_); }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
  }
  static int OpenMaster(std::string& slave) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    slave = ::ptsname(master);
    return master;
  }
  void CloseMaster() {
    ::close(master_);
    master_ = -1;
  }
  std::unique_ptr<MidiSource> Open(const std::string& path, int baud = 31250) {
    return OpenMidiSource({.Input = path, .Baud = baud});
  }

  ScratchDir dir_;
  int master_ = -1;
  std::string slave_;
};

// Raw mode: bytes that a terminal would take as line editing, signals or flow control pass as
// they are.
TEST_F(PtySource, DeliversEveryByteUntouched) {
  ASSERT_GE(master_, 0);
  const auto source = Open(slave_);
  EXPECT_EQ(source->Describe(), "serial port " + slave_ + " at 31250 baud");
  const Bytes data = {0x03, 0x0D, 0x0A, 0x11, 0x13, 0x1A, 0x1C, 0x04, 0x7F, 0x08, 0x15, 0x17,
                      0x12, 0x16, 0x0F, 0x00, 0xFF, 0x90, 0x3C, 0x64, 0xF0, 0xF7, 0x1B, 0x9B};
  Writer writer([&] { WriteAll(master_, data); });
  EXPECT_EQ(ReadLive(*source, data.size()), data);
}

TEST_F(PtySource, SetsTheMidiRateOrThatOfAHostPort) {
  ASSERT_GE(master_, 0);
  for (const int baud : {31250, 38400}) {
    const auto source = Open(slave_, baud);
    const int probe = ::open(slave_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(SerialInputRate(probe), baud);
    ::close(probe);
  }
}

// The other side going away is an unplug: shown once, and the port is looked for again every
// half second; it comes back under the same name.
TEST_F(PtySource, OtherSideClosingIsAnUnplugUntilItComesBack) {
  ASSERT_GE(master_, 0);
  const std::string link = dir_.Path("midi-port");
  std::filesystem::create_symlink(slave_, link);
  const auto source = Open(link);
  {
    Writer writer([&] { WriteAll(master_, {0x90, 0x40, 0x7F}); });
  }
  EXPECT_EQ(ReadLive(*source, 3), (Bytes{0x90, 0x40, 0x7F}));
  CloseMaster();
  const MonoTime gone = MonoClock::now();
  std::uint8_t chunk[16];
  EXPECT_EQ(source->Read(chunk, gone), 0u);
  EXPECT_EQ(source->TakeNotice(), "MIDI input " + link + " unplugged; waiting for it to come back");
  EXPECT_EQ(source->TakeNotice(), "");
  EXPECT_FALSE(source->Ended());
  WakeHint hint = source->NextWake(gone);
  EXPECT_EQ(hint.Descriptor, -1);
  EXPECT_EQ(hint.Due, gone + milliseconds(500));
  // Still away at the next look.
  EXPECT_EQ(source->Read(chunk, gone + milliseconds(500)), 0u);
  EXPECT_EQ(source->TakeNotice(), "");
  EXPECT_EQ(source->NextWake(gone + milliseconds(500)).Due, gone + milliseconds(1000));
  // Plugged in again.
  std::string slave2;
  master_ = OpenMaster(slave2);
  ASSERT_GE(master_, 0);
  std::filesystem::remove(link);
  std::filesystem::create_symlink(slave2, link);
  EXPECT_EQ(source->Read(chunk, gone + milliseconds(1000)), 0u);
  EXPECT_EQ(source->TakeNotice(), "MIDI input " + link + " is back");
  hint = source->NextWake(gone + milliseconds(1000));
  EXPECT_GE(hint.Descriptor, 0);
  {
    Writer writer([&] { WriteAll(master_, {0xB0, 0x07, 0x64}); });
  }
  EXPECT_EQ(ReadLive(*source, 3), (Bytes{0xB0, 0x07, 0x64}));
}

// A device cannot be held back: what its full buffer has no room for is counted as lost.
TEST_F(PtySource, FullBufferCountsWhatIsLost) {
  ASSERT_GE(master_, 0);
  const auto source = Open(slave_);
  const Bytes data = Pattern(std::size_t{1536} * 1024);
  Writer writer([&] { WriteAll(master_, data); });
  MonoTime now = MonoClock::now();
  const auto deadline = MonoClock::now() + std::chrono::seconds(30);
  while (source->Lost() < data.size() - (1u << 20) && MonoClock::now() < deadline) {
    source->Read({}, now += milliseconds(20));
    const WakeHint hint = source->NextWake(now);
    ReadyWithin(hint.Descriptor, 10);
  }
  const Bytes kept = ReadLive(*source, 1u << 20);
  EXPECT_EQ(kept, Bytes(data.begin(), data.begin() + (1 << 20)));
  EXPECT_EQ(source->Lost(), data.size() - kept.size());
}

TEST(RawSourceErrors, NameTheInputAndWhatToDo) {
  ScratchDir dir;
  try {
    OpenMidiSource({.Input = dir.Path("missing")});
    FAIL();
  } catch (const SourceError& error) {
    EXPECT_NE(std::string(error.what()).find("missing: No such file or directory"),
              std::string::npos);
  }
  try {
    OpenMidiSource({.Input = dir.Path("")});
    FAIL();
  } catch (const SourceError& error) {
    EXPECT_NE(std::string(error.what()).find("is a directory"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnelodium::testing
