#include "core/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varnelodium {

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      const int error = errno;
      ::close(fd_);
      errno = error;
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

bool SameLink(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_uid == b.st_uid;
}

}  // namespace

int OpenWithoutForeignLinks(const std::string& path, int flags, mode_t mode) {
  const std::size_t slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path that ends in a slash names a directory: nothing to look at here.
  if (name.empty()) return ::open(path.c_str(), flags, mode);
  const Descriptor folder(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) return -1;
  const int opened = ::openat(folder.Get(), name.c_str(), flags | O_NOFOLLOW, mode);
  // O_NOFOLLOW fails with ELOOP on a link (with O_EXCL a link is EEXIST, never followed).
  if (opened >= 0 || errno != ELOOP) return opened;
  struct stat link {};
  struct stat owner {};
  if (::fstatat(folder.Get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISLNK(link.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  if (::fstat(folder.Get(), &owner) != 0) return -1;
  if (link.st_uid != ::geteuid() && link.st_uid != owner.st_uid) {
    errno = EACCES;
    return -1;
  }
  const int followed = ::openat(folder.Get(), name.c_str(), flags, mode);
  if (followed < 0) return -1;
  // The link that was followed is the one that was looked at.
  struct stat after {};
  if (::fstatat(folder.Get(), name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameLink(link, after)) {
    ::close(followed);
    errno = EACCES;
    return -1;
  }
  return followed;
}

}  // namespace varnelodium
