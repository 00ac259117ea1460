// A live input: a device node (an ALSA raw MIDI port), a serial port or other tty, a FIFO, a pipe
// or standard input. Bytes are taken as they arrive, with non-blocking reads into a large buffer.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>

#include "driver/midi_in/byte_buffer.h"
#include "driver/midi_in/open_failure.h"
#include "driver/midi_in/open_source.h"
#include "driver/midi_in/serial_port.h"

namespace varnelodium {

namespace {

// The screen takes the input at frame pace: a FIFO is given room for far more than a frame's
// bytes at any rate (a FIFO holds 64 KB, about 20 ms at a thousand times the MIDI rate). The
// most the system allows an unprivileged pipe, where that is less.
constexpr int kFifoRoom = 1 << 20;

void MakeFifoRoom(int fd) {
  if (::fcntl(fd, F_SETPIPE_SZ, kFifoRoom) >= 0) return;
  std::FILE* limit = std::fopen("/proc/sys/fs/pipe-max-size", "re");
  if (limit == nullptr) return;
  int most = 0;
  if (std::fscanf(limit, "%d", &most) == 1 && most > 0) ::fcntl(fd, F_SETPIPE_SZ, most);
  std::fclose(limit);
}

// Room for more than five minutes of a MIDI cable at full speed.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// While bytes are buffered, the descriptor is still read this often, so that the kernel's own
// smaller buffer never overflows while the interface is busy with what is buffered.
constexpr Duration kRefillInterval = std::chrono::milliseconds(10);
// How often an unplugged device is looked for again.
constexpr Duration kReopenInterval = std::chrono::milliseconds(500);

enum class RawKind {
  Device,  // a character device that is not a tty: unplugging is noticed, an end of file ends it
  Tty,     // a serial port or other terminal: raw mode, the rate; a hang-up is an unplug
  Fifo,    // a named pipe
  Stream,  // standard input, or anything else that simply ends
};

bool IsUnplugError(int error) {
  return error == ENODEV || error == EIO || error == ENXIO;
}

// Polls without waiting; 0 when nothing is pending.
short PendingEvents(int fd) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  if (::poll(&entry, 1, 0) <= 0) return 0;
  return entry.revents;
}

RawKind KindOf(const std::string& path) {
  if (path == "-") return RawKind::Stream;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw SourceError("MIDI input " + path + ": " + std::strerror(errno));
  }
  if (S_ISFIFO(info.st_mode)) return RawKind::Fifo;
  if (S_ISSOCK(info.st_mode)) {
    throw SourceError("MIDI input " + path + ": is a socket; give a device node, FIFO or file");
  }
  if (S_ISCHR(info.st_mode)) return RawKind::Device;  // told apart from a tty once open
  return RawKind::Stream;
}

}  // namespace

bool IsTheScreensTerminal(const std::string& path) {
  if (path == "-") return ::isatty(STDIN_FILENO) != 0;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  if (info.st_rdev == makedev(5, 0)) return true;
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat own {};
    if (::isatty(descriptor) != 0 && ::fstat(descriptor, &own) == 0 &&
        own.st_rdev == info.st_rdev) {
      return true;
    }
  }
  return false;
}

namespace {

// The screen reads its keys from the terminal: as a MIDI input too, the two would take each
// other's bytes. --dump has no screen and may read a terminal.
const std::string& RefuseTheScreensTerminal(const std::string& path, const SourceOptions& options) {
  if (!options.Dump && IsTheScreensTerminal(path)) {
    throw SourceError("MIDI input " + std::string(path == "-" ? "- (standard input)" : path) +
                      " is the terminal the screen takes its keys from; give another input, or "
                      "read the terminal with --dump");
  }
  return path;
}

class RawSource : public MidiSource {
 public:
  RawSource(const std::string& path, const SourceOptions& options)
      : path_(RefuseTheScreensTerminal(path, options)), options_(options), kind_(KindOf(path_)) {
    if (path_ == "-") {
      fd_ = STDIN_FILENO;  // read only when poll says a read will not block; its flags are shared
      return;
    }
    const std::optional<int> error = Open();
    if (error) {
      throw SourceError(InputOpenFailure(path_, *error,
                                         "audio for MIDI devices, dialout for serial ports",
                                         std::strerror(*error)));
    }
  }
  ~RawSource() override { Close(); }
  RawSource(const RawSource&) = delete;
  RawSource& operator=(const RawSource&) = delete;

  std::size_t Read(std::span<std::uint8_t> out, MonoTime now) override {
    Service(now);
    const bool due = buffer_.Empty() ? !drained_ : now - last_fill_ >= kRefillInterval;
    if (fd_ >= 0 && !ended_ && due) Fill(now);
    return buffer_.TakeInto(out);
  }

  WakeHint NextWake(MonoTime now) override {
    // The program is about to wait for the input: after the wait it is read again.
    drained_ = false;
    Service(now);
    if (!buffer_.Empty()) return {.Descriptor = fd_, .Due = now};
    if (unplugged_) return {.Descriptor = -1, .Due = reopen_at_};
    if (ended_) return {};
    return {.Descriptor = fd_, .Due = std::nullopt};
  }

  bool Ended() const override { return ended_ && buffer_.Empty(); }
  bool Live() const override { return true; }
  std::uint64_t Lost() const override { return lost_; }

  std::string Describe() const override {
    switch (kind_) {
      case RawKind::Device:
        return "MIDI device " + path_;
      case RawKind::Tty:
        return "serial port " + path_ + " at " + std::to_string(options_.Baud) + " baud";
      case RawKind::Fifo:
        return "FIFO " + path_;
      case RawKind::Stream:
        break;
    }
    return path_ == "-" ? std::string("standard input") : "input " + path_;
  }

  std::string TakeNotice() override {
    if (notices_.empty()) return {};
    std::string notice = std::move(notices_.front());
    notices_.pop_front();
    return notice;
  }

 private:
  // Opens the input; returns the error number when it cannot be opened.
  std::optional<int> Open() {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // Holding the write end too, the monitor sees writers come and go without an end of file.
    if (kind_ == RawKind::Fifo && !options_.Dump) flags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(path_.c_str(), flags);
    if (fd < 0) return errno;
    fd_ = fd;
    if (kind_ == RawKind::Fifo) MakeFifoRoom(fd);
    if (kind_ == RawKind::Device && ::isatty(fd)) kind_ = RawKind::Tty;
    if (kind_ == RawKind::Tty) {
      termios saved{};
      if (::tcgetattr(fd, &saved) == 0) saved_tty_ = saved;
      try {
        ConfigureSerialPort(fd, options_.Baud, path_);
      } catch (...) {
        Close();
        throw;
      }
    }
    return std::nullopt;
  }

  void Close() {
    if (fd_ < 0 || path_ == "-") return;
    if (saved_tty_) ::tcsetattr(fd_, TCSANOW, &*saved_tty_);
    saved_tty_.reset();
    ::close(fd_);
    fd_ = -1;
  }

  // Looks for an unplugged device again when it is time.
  void Service(MonoTime now) {
    if (!unplugged_ || now < reopen_at_) return;
    std::optional<int> error;
    try {
      error = Open();
    } catch (const SourceError&) {
      error = EIO;  // back, but not usable yet: try again later
    }
    if (error) {
      reopen_at_ = now + kReopenInterval;
      return;
    }
    unplugged_ = false;
    last_fill_ = now;
    notices_.push_back("MIDI input " + path_ + " is back");
  }

  void Unplug(MonoTime now) {
    Close();
    unplugged_ = true;
    reopen_at_ = now + kReopenInterval;
    notices_.push_back("MIDI input " + path_ + " unplugged; waiting for it to come back");
  }

  bool MayUnplug() const { return kind_ == RawKind::Device || kind_ == RawKind::Tty; }
  // Inputs whose end of file is only "no writer now" are asked with poll first.
  bool PollsFirst() const {
    return kind_ == RawKind::Stream || (kind_ == RawKind::Fifo && options_.Dump);
  }

  void Fill(MonoTime now) {
    last_fill_ = now;
    if (PollsFirst()) {
      // A FIFO shows a hang-up only once a writer has come and gone; before the first writer
      // there is nothing to read and nothing has ended.
      const short events = PendingEvents(fd_);
      if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    }
    std::span<std::uint8_t> room = buffer_.Room();
    if (room.empty()) {
      // A pipe can wait for room, the writer with it; a device cannot, its bytes are lost.
      if (MayUnplug()) Discard();
      return;
    }
    const ssize_t count = ::read(fd_, room.data(), room.size());
    if (count > 0) {
      buffer_.Commit(static_cast<std::size_t>(count));
      // Less than there was room for: the input held no more, and another read before the next
      // wait would find nothing.
      drained_ = kind_ == RawKind::Fifo && static_cast<std::size_t>(count) < room.size();
      return;
    }
    if (count == 0) {
      // A hung-up tty reads as an end of file.
      if (kind_ == RawKind::Tty) return Unplug(now);
      ended_ = true;
      return Close();
    }
    Failed(errno, now);
  }

  void Failed(int error, MonoTime now) {
    if (error == EAGAIN || error == EINTR) {
      if (MayUnplug() && (PendingEvents(fd_) & (POLLHUP | POLLERR | POLLNVAL))) Unplug(now);
      return;
    }
    if (MayUnplug() && IsUnplugError(error)) return Unplug(now);
    // The input is given up: the error ends the program, and the reads on its way out find an
    // input that has ended.
    ended_ = true;
    throw SourceError(Describe() + ": read failed: " + std::strerror(error));
  }

  // Reads and drops what a full buffer has no room for, counting it.
  void Discard() {
    std::uint8_t scratch[4096];
    const ssize_t count = ::read(fd_, scratch, sizeof scratch);
    if (count > 0) lost_ += static_cast<std::uint64_t>(count);
  }

  std::string path_;
  SourceOptions options_;
  RawKind kind_;
  int fd_ = -1;
  std::optional<termios> saved_tty_;
  ByteBuffer buffer_{kBufferSize};
  MonoTime last_fill_{};
  bool drained_ = false;  // the last read emptied the FIFO
  bool ended_ = false;
  bool unplugged_ = false;
  MonoTime reopen_at_{};
  std::uint64_t lost_ = 0;
  std::deque<std::string> notices_;
};

}  // namespace

std::unique_ptr<MidiSource> MakeRawSource(const std::string& path, const SourceOptions& options) {
  return std::make_unique<RawSource>(path, options);
}

}  // namespace varnelodium
