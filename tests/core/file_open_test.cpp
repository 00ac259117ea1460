// OpenWithoutForeignLinks on real files, links and directories: links of the user or of the
// directory's owner are followed, those of anybody else are not, whether they lead to a file or
// nowhere; new files are 0644 under the umask. The links are given their owners with lchown, so
// the suite runs as root (as CI does).
#include "core/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/needs_root.h"
#include "support/temp_dir.h"

namespace varnelodium {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kOtherUser = 65534;

enum class Owner { None, Me, OtherUser };

struct OpenCase {
  const char* name;
  Owner link;            // the link at the opened path and its owner; None: no link
  bool targetExists;     // the file the link (or the path itself) leads to
  Owner directoryOwner;  // of the directory the path is in
  int flags;
  int error;  // 0: opened, and what was written reached the target
};

void PrintTo(const OpenCase& c, std::ostream* out) {
  *out << c.name;
}

class OpenWithoutForeignLinksTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenWithoutForeignLinksTest, FollowsOnlyLinksOfTheUserOrTheDirectorysOwner) {
  VARNELODIUM_NEEDS_ROOT("the links are given other owners with lchown: run as root");
  const OpenCase& c = GetParam();
  TempDir top;
  // Not a sticky directory, where the kernel's own rule (when it is on) would refuse first.
  const std::string shared = top.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  if (c.directoryOwner == Owner::OtherUser) {
    ASSERT_EQ(::chown(shared.c_str(), kOtherUser, 0), 0);
  }
  const std::string target = top.File("target");
  const std::string path = shared + "/monitor.dat";
  if (c.targetExists) WriteFile(c.link == Owner::None ? path : target, "before ");
  if (c.link != Owner::None) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    if (c.link == Owner::OtherUser) {
      ASSERT_EQ(::lchown(path.c_str(), kOtherUser, 0), 0);
    }
  }
  const std::string reached = c.link == Owner::None ? path : target;

  const int fd = OpenWithoutForeignLinks(path, c.flags | O_CLOEXEC);
  const int error = errno;
  if (c.error != 0) {
    EXPECT_LT(fd, 0);
    EXPECT_EQ(error, c.error) << std::strerror(error);
    EXPECT_EQ(ReadFile(target), c.targetExists ? "before " : "");
    EXPECT_EQ(std::filesystem::exists(target), c.targetExists) << "a file was created";
    return;
  }
  ASSERT_GE(fd, 0) << std::strerror(error);
  ASSERT_EQ(::write(fd, "after", 5), 5);
  ::close(fd);
  const std::string before = "before ";
  EXPECT_EQ(ReadFile(reached), !c.targetExists             ? "after"
                               : (c.flags & O_APPEND) != 0 ? before + "after"
                                                           : "after" + before.substr(5));
}

constexpr int kAppend = O_WRONLY | O_APPEND | O_CREAT;
constexpr int kReadWrite = O_RDWR | O_CREAT;

INSTANTIATE_TEST_SUITE_P(
    Files, OpenWithoutForeignLinksTest,
    ::testing::Values(
        OpenCase{"PlainFile", Owner::None, true, Owner::Me, kAppend, 0},
        OpenCase{"NewFile", Owner::None, false, Owner::Me, kReadWrite, 0},
        OpenCase{"UsersOwnLink", Owner::Me, true, Owner::Me, kAppend, 0},
        OpenCase{"UsersOwnLinkToNothingCreatesTheTarget", Owner::Me, false, Owner::Me, kAppend, 0},
        OpenCase{"DirectoryOwnersLink", Owner::OtherUser, true, Owner::OtherUser, kReadWrite, 0},
        OpenCase{"ForeignLink", Owner::OtherUser, true, Owner::Me, kAppend, EACCES},
        OpenCase{"ForeignLinkReadWrite", Owner::OtherUser, true, Owner::Me, kReadWrite, EACCES},
        OpenCase{"ForeignLinkToNothingCreatesNothing", Owner::OtherUser, false, Owner::Me, kAppend,
                 EACCES},
        OpenCase{"ExclusiveCreationNeverFollows", Owner::Me, false, Owner::Me,
                 O_WRONLY | O_CREAT | O_EXCL, EEXIST}),
    [](const auto& p) { return std::string(p.param.name); });

// A link swapped for another user's while the open is under way: the user's own link leads to a
// FIFO, whose open waits for a reader; meanwhile another user's link takes its place, and then a
// reader comes. What was opened is no longer what the path names, and it is refused.
TEST(OpenWithoutForeignLinks, ALinkSwappedDuringTheOpenIsRefused) {
  VARNELODIUM_NEEDS_ROOT("the link swapped in is given another owner with lchown: run as root");
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string path = dir.File("monitor.dat");
  ASSERT_EQ(::symlink(fifo.c_str(), path.c_str()), 0);
  const std::string planted = dir.File("planted");
  ASSERT_EQ(::symlink(fifo.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), kOtherUser, 0), 0);

  std::atomic<pid_t> opener{0};
  int opened = -2;
  int error = 0;
  std::thread open([&] {
    opener = static_cast<pid_t>(::syscall(SYS_gettid));
    opened = OpenWithoutForeignLinks(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    error = errno;
  });
  // The opening thread is asleep in openat: on the FIFO, after the link was looked at.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (opener == 0) continue;
    const std::string task = "/proc/self/task/" + std::to_string(opener.load());
    const std::string state = ReadFile(task + "/stat");
    const std::size_t close = state.rfind(')');
    waiting = close != std::string::npos && state.compare(close, 4, ") S ") == 0 &&
              ReadFile(task + "/syscall").starts_with(std::to_string(SYS_openat) + " ");
  }
  EXPECT_TRUE(waiting) << "the open did not wait on the FIFO";
  ASSERT_EQ(::rename(planted.c_str(), path.c_str()), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  open.join();
  ::close(reader);
  EXPECT_EQ(opened, -1);
  EXPECT_EQ(error, EACCES) << std::strerror(error);
  if (opened >= 0) ::close(opened);
}

TEST(OpenWithoutForeignLinks, CreatesFilesWith0644UnderTheUmask) {
  TempDir dir;
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const std::string path = dir.File("new" + std::to_string(mask));
    const mode_t before = ::umask(mask);
    const int fd = OpenWithoutForeignLinks(path, O_WRONLY | O_CREAT | O_CLOEXEC);
    ::umask(before);
    ASSERT_GE(fd, 0);
    ::close(fd);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644 & ~mask) << "umask " << mask;
  }
}

TEST(OpenWithoutForeignLinks, APathWithoutADirectoryIsInTheWorkingOne) {
  TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const int fd = OpenWithoutForeignLinks("monitor.dat", O_WRONLY | O_CREAT | O_CLOEXEC);
  std::filesystem::current_path(before);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(std::filesystem::exists(dir.File("monitor.dat")));
}

}  // namespace
}  // namespace varnelodium
