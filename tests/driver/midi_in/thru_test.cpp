// The thru ports that are files (FIFOs, device nodes, terminals), and what --thru says when a
// port cannot be opened.
#include "driver/midi_in/thru.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "driver/midi_in/open_source.h"
#include "driver/midi_in/serial_port.h"
#include "midi/parser.h"
#include "support/temp_dir.h"

namespace varnelodium {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TempDir;
using testing::WriteFile;

// A FIFO with the least room a pipe can have (a page), and its reader, which takes what is in it
// only when asked.
class SmallFifo {
 public:
  explicit SmallFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ >= 0 && ::fcntl(reader_, F_SETPIPE_SZ, 4096) < 0) {
      ::close(reader_);
      reader_ = -1;
    }
  }
  ~SmallFifo() {
    if (reader_ >= 0) ::close(reader_);
  }
  SmallFifo(const SmallFifo&) = delete;
  SmallFifo& operator=(const SmallFifo&) = delete;

  bool Ok() const { return reader_ >= 0; }
  // Everything the FIFO holds now.
  void DrainInto(Bytes& out) const {
    std::uint8_t buffer[4096];
    for (ssize_t got; (got = ::read(reader_, buffer, sizeof buffer)) > 0;) {
      out.insert(out.end(), buffer, buffer + got);
    }
  }

 private:
  int reader_ = -1;
};

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X ", byte);
    text += cell;
  }
  return text;
}

// Notes under running status, a clock byte inside every fifth, go to the thru in pieces of 7 bytes
// while the FIFO's reader takes what is there only now and then: whole pieces are dropped while
// the FIFO is full, so the stream goes on after a drop in the middle of a note. Every note that
// reaches the reader has its own number and velocity (numbers below 64, velocities from 64): a
// message cut short by a drop may end as an incomplete one, which a receiver drops, but none is
// made of the ends of two.
TEST(FileThru, AFifoStartsAgainAtAMessagesBeginningAfterADrop) {
  TempDir dir;
  SmallFifo fifo(dir / "synth.fifo");
  ASSERT_TRUE(fifo.Ok());
  const std::unique_ptr<ThruOutput> thru = OpenThruOutput(dir / "synth.fifo");
  Bytes stream{0x90};
  for (int k = 0; k < 20000; ++k) {
    stream.push_back(static_cast<std::uint8_t>(k % 64));
    if (k % 5 == 0) stream.push_back(0xF8);
    stream.push_back(static_cast<std::uint8_t>(64 + k % 64));
  }
  Bytes received;
  constexpr std::size_t kPiece = 7;
  for (std::size_t at = 0, piece = 1; at < stream.size(); at += kPiece, ++piece) {
    thru->Send(std::span(stream).subspan(at, std::min(kPiece, stream.size() - at)));
    if (piece % 700 == 0) fifo.DrainInto(received);
  }
  fifo.DrainInto(received);
  EXPECT_GT(thru->Dropped(), 0U);
  EXPECT_LT(received.size(), stream.size());
  midi::Parser parser;
  std::size_t notes = 0;
  std::vector<std::string> torn;
  parser.Feed(received, [&](const midi::Message& message) {
    if (message.Kind == midi::MessageKind::Clock || message.Kind == midi::MessageKind::Incomplete)
      return;
    if (message.Kind == midi::MessageKind::NoteOn && message.Bytes[1] < 64 &&
        message.Bytes[2] >= 64) {
      ++notes;
    } else {
      torn.push_back(Hex(message.Bytes));
    }
  });
  EXPECT_TRUE(torn.empty()) << torn.size() << " messages made of pieces, the first " << torn[0];
  EXPECT_GT(notes, 10000U);
}

// A pseudo-terminal stands in for a serial MIDI port: raw mode at the rate given, so that a byte
// a terminal would change (a line feed into CR LF, say) goes as it is; its settings are put back
// when the thru is closed.
TEST(FileThru, ATerminalIsPutInRawModeAtTheRateGiven) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  const int probe = ::open(slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(probe, &before), 0);
  ASSERT_NE(before.c_oflag & OPOST, 0U);  // a fresh terminal changes what is written to it
  const Bytes data{0x90, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x1A, 0x7F, 0x04, 0x0A};
  for (const int baud : {31250, 38400}) {
    SCOPED_TRACE(baud);
    {
      const std::unique_ptr<ThruOutput> thru = OpenThruOutput(slave, baud);
      EXPECT_EQ(SerialInputRate(probe), baud);
      termios settings{};
      ASSERT_EQ(::tcgetattr(probe, &settings), 0);
      EXPECT_EQ(settings.c_oflag & OPOST, 0U);
      thru->Send(data);
      Bytes received;
      pollfd entry{master, POLLIN, 0};
      while (received.size() < data.size() + 1 && ::poll(&entry, 1, 200) == 1) {
        std::uint8_t buffer[64];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        received.insert(received.end(), buffer, buffer + got);
      }
      EXPECT_EQ(Hex(received), Hex(data));
      EXPECT_EQ(thru->Dropped(), 0U);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(probe, &after), 0);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
  ::close(probe);
  ::close(master);
}

std::string ThruError(const std::string& value) {
  try {
    OpenThruOutput(value);
  } catch (const SourceError& error) {
    return error.what();
  }
  return "(opened)";
}

std::string MidiInError(const std::string& value) {
  try {
    OpenMidiSource({.Input = value});
  } catch (const SourceError& error) {
    return error.what();
  }
  return "(opened)";
}

struct OpenCase {
  const char* Name;
  std::string (*Make)(const TempDir& dir);  // makes the port, gives the value of --thru
  const char* Says;                         // what follows "MIDI thru VALUE"
  bool AsMidiIn;                            // --midi-in says the same of the same value
};

void PrintTo(const OpenCase& c, std::ostream* out) {
  *out << c.Name;
}

class ThruOpenFailures : public ::testing::TestWithParam<OpenCase> {};

// One sentence, naming the port as the notices do ("MIDI thru ..."), with what to do; where
// --midi-in fails for the same cause, in its words.
TEST_P(ThruOpenFailures, SayWhatFailedInTheWordsOfMidiIn) {
  const OpenCase& c = GetParam();
  TempDir dir;
  const std::string value = c.Make(dir);
  const std::string text = ThruError(value);
  EXPECT_EQ(text.rfind("MIDI thru " + value + c.Says, 0), 0U) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(text.find("sequencer is not available"), std::string::npos) << text;
  if (c.AsMidiIn) {
    const std::string input = MidiInError(value);
    EXPECT_EQ(input.rfind("MIDI input " + value + c.Says, 0), 0U) << input;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThruOpenFailures,
    ::testing::Values(
        OpenCase{"AMissingPath", [](const TempDir& dir) { return dir / "synth.fifo"; },
                 ": No such file or directory (", true},
        // A name of no file here is a sequencer port's name; there is no such port either.
        OpenCase{"AMissingFileOfABareName",
                 [](const TempDir&) { return std::string("varnelodium-no-such-synth.fifo"); },
                 ": No such file or directory", false},
        OpenCase{"ADirectory", [](const TempDir& dir) { return dir.Path(); }, ": is a directory",
                 true},
        OpenCase{"ASocket",
                 [](const TempDir& dir) {
                   std::string path = dir / "socket";
                   const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                   sockaddr_un address{};
                   address.sun_family = AF_UNIX;
                   std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
                   if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                       0) {
                     path += " (not bound)";
                   }
                   ::close(fd);
                   return path;
                 },
                 ": is a socket; give a device node, FIFO", true},
        OpenCase{"ARegularFile",
                 [](const TempDir& dir) {
                   WriteFile(dir / "take.raw", "kept");
                   return dir / "take.raw";
                 },
                 ": is a regular file; ", false},
        OpenCase{"ARawPortThatIsNotHere", [](const TempDir&) { return std::string("hw:99,0"); },
                 ": no such raw MIDI port on this machine", true}),
    [](const ::testing::TestParamInfo<OpenCase>& caseInfo) {
      return std::string(caseInfo.param.Name);
    });

}  // namespace
}  // namespace varnelodium
