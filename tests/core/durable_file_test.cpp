// The writer that the log file and the record share: writes at the position and at an offset,
// a disk that takes nothing, the store at the end on a file and on a device, and the abandon
// after a failure.
#include "core/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varnelodium {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(DurableFile, WritesAllAtThePositionAndAtAnOffsetAndStoresIt) {
  const TempDir dir;
  const std::string path = dir / "out";
  int descriptor = OpenDurableFile(path, O_RDWR | O_EXCL);
  ASSERT_GE(descriptor, 0);
  std::size_t written = 9;
  EXPECT_EQ(WriteAll(descriptor, std::string_view("abcdef"), written), 0);
  EXPECT_EQ(written, 6u);
  const std::vector<std::uint8_t> bytes = {'X', 'Y'};
  EXPECT_EQ(WriteAll(descriptor, bytes, 2, written), 0);
  EXPECT_EQ(written, 2u);
  EXPECT_FALSE(StoreAndCloseFile(descriptor));
  EXPECT_EQ(descriptor, -1);
  EXPECT_EQ(ReadFile(path), "abXYef");
}

TEST(DurableFile, ADiskThatTakesNothingIsFull) {
  int descriptor = OpenDurableFile("/dev/full", O_WRONLY);
  ASSERT_GE(descriptor, 0);
  std::size_t written = 9;
  EXPECT_EQ(WriteAll(descriptor, std::string_view("abc"), written), ENOSPC);
  EXPECT_EQ(written, 0u);
  AbandonFile(descriptor);
  EXPECT_EQ(descriptor, -1);
  AbandonFile(descriptor);
  EXPECT_EQ(descriptor, -1);
}

// /dev/null has nothing to store: its EINVAL from fsync is no failure.
TEST(DurableFile, ADeviceWithNothingToStoreClosesWithoutAFault) {
  int descriptor = OpenDurableFile("/dev/null", O_WRONLY);
  ASSERT_GE(descriptor, 0);
  std::size_t written = 0;
  EXPECT_EQ(WriteAll(descriptor, std::string_view("abc"), written), 0);
  const FileFault fault = StoreAndCloseFile(descriptor);
  EXPECT_FALSE(fault) << fault.Action << " " << fault.Error;
  EXPECT_EQ(descriptor, -1);
}

}  // namespace
}  // namespace varnelodium
