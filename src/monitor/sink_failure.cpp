#include "monitor/sink_failure.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "core/program_end.h"

namespace varnelodium {

namespace {

struct ErrorText {
  int Error;
  std::string_view Text;
};

// The log file. Any error number not listed is "Device I/O error" (EIO among them).
constexpr std::array kLogErrors = {
    // The disk cannot take all bytes of a write.
    ErrorText{ENOSPC, kDiskFull},
    ErrorText{EDQUOT, kDiskFull},
    // The disk or the file is write-protected, or the file is locked by another program
    // (EWOULDBLOCK from the lock; ETXTBSY: the file is a program being run).
    ErrorText{EROFS, kPermissionDenied},
    ErrorText{EACCES, kPermissionDenied},
    ErrorText{EPERM, kPermissionDenied},
    ErrorText{EWOULDBLOCK, kPermissionDenied},
    ErrorText{ETXTBSY, kPermissionDenied},
    // The path cannot be opened or created: a missing or non-directory parent, a name or a chain
    // of links too long, a directory, a FIFO or socket (refused as ESPIPE), a device node with
    // nothing behind it, too many open files.
    ErrorText{ENOENT, kPathFileAccessError},
    ErrorText{ENOTDIR, kPathFileAccessError},
    ErrorText{ENAMETOOLONG, kPathFileAccessError},
    ErrorText{ELOOP, kPathFileAccessError},
    ErrorText{EISDIR, kPathFileAccessError},
    ErrorText{ESPIPE, kPathFileAccessError},
    ErrorText{ENXIO, kPathFileAccessError},
    ErrorText{ENODEV, kPathFileAccessError},
    ErrorText{EMFILE, kPathFileAccessError},
    ErrorText{ENFILE, kPathFileAccessError},
    // A write the file refuses: a bad descriptor, a file that does not take writes, and a write
    // past the largest size the file may have (that limit belongs to the file, not the disk).
    ErrorText{EBADF, kPathFileAccessError},
    ErrorText{EINVAL, kPathFileAccessError},
    ErrorText{EFBIG, kPathFileAccessError},
    ErrorText{EOVERFLOW, kPathFileAccessError},
    // The drive holds no medium, or one it does not recognise.
    ErrorText{ENOMEDIUM, kDiskNotReady},
    ErrorText{EMEDIUMTYPE, kDiskMediaError},
};

// The printer. Any error number not listed is "Device I/O error".
constexpr std::array kPrinterErrors = {
    // No printer port or device, a device that cannot be opened (missing, not a device, not
    // permitted, a directory, in use by another program), or a sink that refuses writes (a pipe
    // whose reader has gone, a FIFO nobody reads).
    ErrorText{ENOENT, kDeviceUnavailable},
    ErrorText{ENXIO, kDeviceUnavailable},
    ErrorText{ENODEV, kDeviceUnavailable},
    ErrorText{ENOTDIR, kDeviceUnavailable},
    ErrorText{ENAMETOOLONG, kDeviceUnavailable},
    ErrorText{ELOOP, kDeviceUnavailable},
    ErrorText{EISDIR, kDeviceUnavailable},
    ErrorText{EACCES, kDeviceUnavailable},
    ErrorText{EPERM, kDeviceUnavailable},
    ErrorText{EROFS, kDeviceUnavailable},
    ErrorText{EBUSY, kDeviceUnavailable},
    ErrorText{EBADF, kDeviceUnavailable},
    ErrorText{EPIPE, kDeviceUnavailable},
    // Not ready: the printer held a line longer than the bound.
    ErrorText{kPrinterBusyError, kDeviceTimeout},
    ErrorText{ETIMEDOUT, kDeviceTimeout},
    // The lp drivers report paper out as ENOSPC (so does a full disk under a print file).
    ErrorText{ENOSPC, kOutOfPaper},
    // The lp drivers report an offline printer or its error line as EIO.
    ErrorText{EIO, kDeviceFault},
};

template <std::size_t N>
std::string_view Lookup(const std::array<ErrorText, N>& table, int error) {
  for (const ErrorText& entry : table) {
    if (entry.Error == error) return entry.Text;
  }
  return kDeviceIoError;
}

// What the user can do, by fixed text.
struct Advice {
  std::string_view Text;
  std::string_view Hint;
};
constexpr std::array kAdvice = {
    Advice{kDiskFull, "free some space on its disk"},
    Advice{kPermissionDenied,
           "check that it may be written and that no other program is logging to it"},
    Advice{kPathFileAccessError, "check that the path names a file in an existing directory"},
    Advice{kDiskNotReady, "insert the medium"},
    Advice{kDiskMediaError, "check the medium"},
    Advice{kDeviceUnavailable,
           "check that the printer is connected and switched on, or name another with --printer"},
    Advice{kDeviceTimeout, "check that the printer is online and ready"},
    Advice{kOutOfPaper, "load paper"},
    Advice{kDeviceFault, "check that the printer is online and shows no fault"},
    Advice{kDeviceIoError, "check the device"},
};

std::string_view HintFor(std::string_view text) {
  for (const Advice& advice : kAdvice) {
    if (advice.Text == text) return advice.Hint;
  }
  return {};
}

SinkFailure Compose(std::string_view text, std::string_view what, std::string_view path,
                    std::string_view action, std::string_view cause) {
  std::string detail;
  detail.append(what).append(" ").append(path).append(": ").append(action).append(": ");
  detail.append(cause).append("; ").append(HintFor(text));
  return SinkFailure{text, std::move(detail)};
}

}  // namespace

std::string_view LogFailureText(int error) {
  return Lookup(kLogErrors, error);
}

std::string_view PrinterFailureText(int error) {
  return Lookup(kPrinterErrors, error);
}

SinkFailure LogFailure(std::string_view path, std::string_view action, int error) {
  const std::string_view cause =
      error == EWOULDBLOCK ? "locked by another program" : std::strerror(error);
  return Compose(LogFailureText(error), "log file", path, action, cause);
}

SinkFailure RecordFailure(std::string_view path, std::string_view action, int error) {
  return Compose(LogFailureText(error), "record file", path, action, std::strerror(error));
}

SinkFailure PrinterFailure(std::string_view path, std::string_view action, int error) {
  const std::string_view cause =
      error == kPrinterBusyError ? "busy for too long" : std::strerror(error);
  return Compose(PrinterFailureText(error), "printer", path, action, cause);
}

}  // namespace varnelodium
