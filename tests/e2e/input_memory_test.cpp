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

// 500 files of one note each: before the program reads them they are all open, each with its
// buffer. The difference to one such file stays far below a mebibyte an input, under the
// sanitizers too (their own costs are in both runs).
TEST(InputMemory, ManySmallFilesInACommaListCostLittleMoreThanOne) {
  constexpr int kInputs = 500;
  TempDir dir;
  std::string list;
  for (int i = 0; i < kInputs; ++i) {
    const std::string file = dir.File("note" + std::to_string(i) + ".raw");
    testing::WriteFile(file, "\x90\x3C\x40");
    list += (i == 0 ? "" : ",") + file;
  }
  const long one = DumpPeakKb(dir.File("note0.raw"), dir.File("one.txt"));
  const long many = DumpPeakKb(list, dir.File("many.txt"));
  // Three event lines of 42 bytes for every note.
  EXPECT_EQ(ReadFile(dir.File("many.txt")).size(), std::size_t{kInputs} * 3 * 42);
  EXPECT_LT(many - one, 32 * 1024)
      << "one input: " << one << " KiB; " << kInputs << " inputs: " << many << " KiB";
}

}  // namespace
}  // namespace varnelodium
