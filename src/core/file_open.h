// Opening a file the program creates or appends to (monitor.dat, the printer file, a record):
// the last part of the path is not followed when it is a symbolic link that belongs neither to
// the program's user nor to the owner of the directory it is in. That is the kernel's rule for
// links in shared directories (fs.protected_symlinks), kept by the program itself where the
// kernel does not, so that a link planted by another user cannot lead a write elsewhere.
#pragma once

#include <sys/types.h>

#include <string>

namespace varnelodium {

// New files get this mode, narrowed by the umask.
inline constexpr mode_t kCreatedFileMode = 0644;

// As open(2) with `flags` and `mode`; a link of another owner fails with EACCES, and so does one
// that changed while it was opened. Returns the descriptor, or -1 with errno set.
int OpenWithoutForeignLinks(const std::string& path, int flags, mode_t mode = kCreatedFileMode);

}  // namespace varnelodium
