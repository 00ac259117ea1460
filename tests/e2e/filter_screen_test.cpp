// --hide and --channel on the screen of the real executable in a tmux pane: hidden messages leave
// no line on the screen nor in monitor.dat, and the notice line says which filter is on.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "support/fifo_writer.h"
#include "support/program.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using namespace std::chrono_literals;
using testing::FifoWriter;
using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;
using testing::TmuxSession;

using testing::kBinary;

// Looks for the text inside one row at a time, so a phrase that wraps onto the next row is not
// found.
bool Contains(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// Builds one line of monitor.dat: 41 columns filled with blanks, then CR LF, 43 bytes in all.
// resize would also cut a text longer than 41 characters.
std::string Padded(std::string text) {
  text.resize(41, ' ');
  return text + "\r\n";
}

TEST(FilterOnScreen, HiddenMessagesLeaveNoLineAndTheNoticeLineSaysSo) {
  TempDir dir;
  const std::string fifo = dir.File("midi");
  // The FIFO has to exist before the program starts, since its command line names it as the input.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TmuxSession::Options options;
  options.WorkingDirectory = dir.Path();
  TmuxSession pane(kBinary + " --midi-in " + ShellQuote(fifo) + " --hide clock --channel 1",
                   options);
  ASSERT_TRUE(pane.WaitForText("Metro")) << testing::Join(pane.Screen());
  FifoWriter writer(fifo);
  ASSERT_TRUE(writer.Ok());
  pane.SendKeys("F1");
  ASSERT_TRUE(pane.WaitForText("File"));
  // Row indexes count from zero, so 24 is the 25th row. Waiting for the filter's text there keeps
  // the copy taken next from catching a half-drawn screen.
  ASSERT_TRUE(pane.WaitForScreen([](const auto& rows) {
    return rows[24].find("clock") != std::string::npos;
  })) << testing::Join(pane.Screen());
  // Kept as the reference: the row must read the same after hidden messages and after a notice has
  // come and gone.
  const std::string filterRow = pane.Screen()[24];
  EXPECT_NE(filterRow.find("channel 1"), std::string::npos) << filterRow;

  pane.SendKeys("F2");  // File on: the log's header is written at once
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polls until the header's 51 bytes are there or ten seconds have passed. Running out of time is
  // not reported here; the size check after the loop fails then, and also when more than the
  // header was written.
  while (ReadFile(dir.File("monitor.dat")).size() < 51 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(ReadFile(dir.File("monitor.dat")).size(), 51u);
  // Clock, a note on channel 2 (with a clock inside it), then a note on channel 1.
  ASSERT_TRUE(writer.Write("\xF8\x91\x3C\xF8\x40\xF8\x90\x3E\x40"));
  // Velocity is the last line of the channel 1 note, so everything sent before it has been
  // handled. The channel 2 note has the same velocity, 0x40, which is why the note number, 3E and
  // not 3C, is checked too.
  ASSERT_TRUE(pane.WaitForText(" 40   64   Velocity")) << testing::Join(pane.Screen());
  std::vector<std::string> screen = pane.Screen();
  // Status 0x90 is 144 in decimal, and its low four bits, 0, mean channel 1; the hidden 0x91 is
  // channel 2.
  EXPECT_EQ(screen[20], " 90  144  Note ON on Channel 1") << testing::Join(screen);
  EXPECT_EQ(screen[21], " 3E   62   Note number");
  EXPECT_FALSE(Contains(screen, "Timing Clock")) << testing::Join(screen);
  EXPECT_FALSE(Contains(screen, "Channel 2")) << testing::Join(screen);
  EXPECT_EQ(screen[24], filterRow);

  // Active Sensing's notice takes the row while it stands, then the filter's text comes back.
  ASSERT_TRUE(writer.Write("\xFE"));
  ASSERT_TRUE(pane.WaitForText("Active Sensing ON"));
  const std::string noticeRow = pane.Screen()[24];
  // Together with the next check this says that the row holds the notice alone, after nothing but
  // blanks.
  EXPECT_EQ(noticeRow.find_first_not_of(' '), noticeRow.find("Active Sensing ON")) << noticeRow;
  EXPECT_TRUE(noticeRow.ends_with("Active Sensing ON")) << noticeRow;
  // Start carries no channel, so --channel 1 lets it through.
  ASSERT_TRUE(writer.Write("\xFA"));
  ASSERT_TRUE(pane.WaitForText(" FA  250  Start"));
  EXPECT_EQ(pane.Screen()[24], filterRow);

  pane.SendKeys("q");
  ASSERT_TRUE(pane.WaitForText("Metro"));
  EXPECT_EQ(pane.Screen()[24], "");
  const std::string log = ReadFile(dir.File("monitor.dat"));
  // substr(51) throws on a shorter log, so the size is asserted first.
  ASSERT_GE(log.size(), 51u) << log;
  EXPECT_EQ(log.substr(51), Padded("90  144  Note ON on Channel 1") +
                                Padded("3E   62   Note number") + Padded("40   64   Velocity") +
                                Padded("FA  250  Start"));
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForExit(), 0);
}

TEST(FilterOnScreen, HiddenActiveSensingRaisesNoNotice) {
  TempDir dir;
  const std::string fifo = dir.File("midi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TmuxSession pane(kBinary + " --midi-in " + ShellQuote(fifo) + " --hide active_sensing");
  ASSERT_TRUE(pane.WaitForText("Metro"));
  FifoWriter writer(fifo);
  pane.SendKeys("F1");
  ASSERT_TRUE(pane.WaitForText("active_sensing"));
  const std::string filterRow = pane.Screen()[24];
  // Clock is not hidden here and comes last: once its line shows, both Active Sensing bytes have
  // been read, and the missing notice means something.
  ASSERT_TRUE(writer.Write("\xFE\xFE\xF8"));
  ASSERT_TRUE(pane.WaitForText(" F8  248  Timing Clock"));
  EXPECT_FALSE(Contains(pane.Screen(), "Active Sensing ON")) << testing::Join(pane.Screen());
  EXPECT_EQ(pane.Screen()[24], filterRow);
  pane.SendKeys("q");
  ASSERT_TRUE(pane.WaitForText("Metro"));
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForExit(), 0);
}

// Without a filter the notice line of the monitor stays blank: no filter is there to name.
TEST(FilterOnScreen, WithoutAFilterTheNoticeLineStaysBlank) {
  TempDir dir;
  const std::string fifo = dir.File("midi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TmuxSession pane(kBinary + " --midi-in " + ShellQuote(fifo));
  ASSERT_TRUE(pane.WaitForText("Metro"));
  FifoWriter writer(fifo);
  pane.SendKeys("F1");
  ASSERT_TRUE(pane.WaitForText("File"));
  ASSERT_TRUE(writer.Write("\xF8"));
  ASSERT_TRUE(pane.WaitForText(" F8  248  Timing Clock"));
  EXPECT_EQ(pane.Screen()[24], "");
  pane.SendKeys("q");
  ASSERT_TRUE(pane.WaitForText("Metro"));
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForExit(), 0);
}

}  // namespace
}  // namespace varnelodium
