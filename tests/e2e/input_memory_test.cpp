// The memory the MIDI inputs take: each input's buffer holds what the input brings, so that many
// small files in a comma list cost the real executable little more than one.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace varnelodium {
namespace {

using testing::ChildProcess;
using testing::kBinary;
using testing::ReadFile;
using testing::TempDir;

// The peak resident memory of --dump of `inputs`, in KiB; its event lines go to `out`.
long DumpPeakKb(const std::string& inputs, const std::string& out) {
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  ChildProcess child({kBinary, "-q", "--dump", "--midi-in", inputs}, {.Stdout = fd});
  ::close(fd);
  EXPECT_EQ(child.WaitForExit(std::chrono::seconds(60)), 0);
  return child.PeakResidentKb();
}

// 500 files of one note each, raw bytes or a MIDI file: before the program reads them they are
// all open, each with its buffers. The difference to one such file stays below 16 KiB an input,
// under the sanitizers too (their own costs are in both runs); a buffer made for what a file could
// bring at most would take a mebibyte an input.
struct SmallFileCase {
  const char* name;
  const char* extension;
  std::string content;
};

void PrintTo(const SmallFileCase& c, std::ostream* out) {
  *out << c.name;
}

class InputMemory : public ::testing::TestWithParam<SmallFileCase> {};

TEST_P(InputMemory, ManySmallFilesInACommaListCostLittleMoreThanOne) {
  const SmallFileCase& c = GetParam();
  constexpr int kInputs = 500;
  TempDir dir;
  std::string list;
  for (int i = 0; i < kInputs; ++i) {
    const std::string file = dir.File("note" + std::to_string(i) + c.extension);
    testing::WriteFile(file, c.content);
    list += (i == 0 ? "" : ",") + file;
  }
  const long one = DumpPeakKb(dir.File(std::string("note0") + c.extension), dir.File("one.txt"));
  const long many = DumpPeakKb(list, dir.File("many.txt"));
  // Three event lines of 42 bytes for every note.
  EXPECT_EQ(ReadFile(dir.File("many.txt")).size(), std::size_t{kInputs} * 3 * 42);
  EXPECT_LT(many - one, kInputs * 16)
      << "one input: " << one << " KiB; " << kInputs << " inputs: " << many << " KiB";
}

INSTANTIATE_TEST_SUITE_P(
    Files, InputMemory,
    ::testing::Values(SmallFileCase{"Raw", ".raw", "\x90\x3C\x40"},
                      SmallFileCase{"MidiFile", ".mid",
                                    std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60"
                                                "MTrk\0\0\0\x08\0\x90\x3C\x40\0\xFF\x2F\0",
                                                30)}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace varnelodium
