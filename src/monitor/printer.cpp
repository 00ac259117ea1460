#include "monitor/printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "core/file_open.h"
#include "core/program_end.h"
#include "monitor/cups_job.h"
#include "monitor/log_file.h"

namespace varnelodium {

namespace {

// Character device majors of the printer drivers that know the abort-on-error mode: the
// parallel-port lp driver, and usblp on the USB major (whose minors 0 to 15 are usblp's).
constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbMajor = 180;
constexpr unsigned kUsbPrinterMinors = 16;

// Between tries on a driver that reports ready while it is not (lp has no poll of its own).
constexpr int kRetryPauseMs = 10;

bool IsPrinterDevice(const struct stat& info) {
  if (!S_ISCHR(info.st_mode)) return false;
  const unsigned major = ::major(info.st_rdev);
  return major == kParallelPrinterMajor ||
         (major == kUsbMajor && ::minor(info.st_rdev) < kUsbPrinterMinors);
}

// A print file may be created where a missing printer path names no device: anywhere but under
// /dev, where a missing name means a missing device and a regular file would only hide that.
bool MayCreate(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string parent =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(parent.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return false;
  const std::string_view directory = resolved.get();
  return directory != "/dev" && !directory.starts_with("/dev/");
}

[[noreturn]] void Fail(LogFile& log, SinkFailure failure) {
  // Every line logged so far is stored before the program ends. Should that fail too, the
  // printer's failure stays the one reported and the log file's is added to its detail.
  if (SinkFailure logFailure = StoreAndCloseLogFile(log)) {
    failure.Detail.append("; besides, ").append(logFailure.Text).append(": ");
    failure.Detail.append(logFailure.Detail);
  }
  EndWithFailure(failure.Text, std::move(failure.Detail));
}

[[noreturn]] void Fail(Printer& printer, LogFile& log, std::string_view action, int error) {
  if (printer.Descriptor >= 0) ::close(printer.Descriptor);
  printer.Descriptor = -1;
  Fail(log, PrinterFailure(printer.Path, action, error));
}

// The lines gathered so far become a job that waits its turn.
void QueueJob(Printer& printer) {
  if (printer.JobLines == 0) return;
  printer.Waiting.push_back(std::move(printer.Job));
  printer.Job.clear();
  printer.JobLines = 0;
}

// Collects the job lp has ended with and gives it the next; the failure when lp refused one,
// still holds one at `due` (having had `allowed`), or cannot be started.
SinkFailure AdvanceJobs(Printer& printer, const std::string& queue, MonoTime due,
                        Duration allowed) {
  if (printer.Sending.Running()) {
    const std::optional<SinkFailure> ended = CollectCupsJob(queue, printer.Sending);
    if (!ended) {
      if (MonoClock::now() < due) return {};
      EndCupsChild(printer.Sending);
      return CupsJobTimedOut(queue, allowed);
    }
    if (*ended) return *ended;
  }
  if (printer.Waiting.empty()) return {};
  const std::string job = std::move(printer.Waiting.front());
  printer.Waiting.pop_front();
  return StartCupsJob(queue, job, printer.Sending);
}

void OpenPrinter(Printer& printer, LogFile& log) {
  // Non-blocking, so that a printer that is not ready cannot hold the program: the waits are
  // bounded below. O_APPEND makes a print file collect the lines of every run.
  const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_APPEND;
  printer.Descriptor = OpenWithoutForeignLinks(printer.Path, flags);
  int error = errno;
  if (printer.Descriptor < 0 && error == ENOENT && MayCreate(printer.Path)) {
    // O_EXCL: a dangling link is not followed to create a file somewhere else.
    printer.Descriptor = OpenWithoutForeignLinks(printer.Path, flags | O_CREAT | O_EXCL);
    error = errno == EEXIST ? ENOENT : errno;
  }
  if (printer.Descriptor < 0) Fail(printer, log, "cannot open it", error);
  struct stat info {};
  if (::fstat(printer.Descriptor, &info) != 0) Fail(printer, log, "cannot examine it", errno);
  printer.Pipe = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
  if (IsPrinterDevice(info)) {
    // Paper out, offline and printer errors become write failures instead of endless retries in
    // the driver. Without the mode the bounded wait below still holds.
    (void)::ioctl(printer.Descriptor, LPABORT, 1);
  }
}

// One write that cannot raise SIGPIPE: the signal is blocked around it, and one that the write
// raised is taken before it is unblocked.
ssize_t WriteWithoutSigpipe(int descriptor, const char* data, std::size_t size) {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  const ssize_t written = ::write(descriptor, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !sigismember(&pendingBefore, SIGPIPE)) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

// Writes all of `data`. A printer that takes nothing may hold the line for BusyBound, then it
// counts as not ready. Returns 0 or the error number (kPrinterBusyError for the time-out).
int WriteBounded(const Printer& printer, std::string_view data) {
  MonoTime deadline{};
  bool waiting = false;
  bool pollSaidReady = false;
  while (!data.empty()) {
    const ssize_t written = printer.Pipe
                                ? WriteWithoutSigpipe(printer.Descriptor, data.data(), data.size())
                                : ::write(printer.Descriptor, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      waiting = false;
      continue;
    }
    if (written < 0 && errno == EINTR) {
      if (printer.Stop) printer.Stop();
      continue;
    }
    if (written < 0 && errno != EAGAIN) return errno;
    // Busy (or a write that took nothing): wait until it takes bytes again, within the bound.
    const MonoTime now = MonoClock::now();
    if (!waiting) {
      waiting = true;
      deadline = now + printer.BusyBound;
    }
    if (now >= deadline) return kPrinterBusyError;
    if (pollSaidReady) {
      // The last poll said ready and the write still took nothing: pause instead of spinning.
      ::poll(nullptr, 0, kRetryPauseMs);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    std::array<pollfd, 2> ready = {
        {{printer.Descriptor, POLLOUT, 0}, {printer.StopDescriptor, POLLIN, 0}}};
    const nfds_t watched = printer.StopDescriptor >= 0 ? 2 : 1;
    const int polled =
        ::poll(ready.data(), watched, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if ((polled < 0 || ready[1].revents != 0) && printer.Stop) printer.Stop();
    pollSaidReady = polled > 0 && ready[0].revents != 0;
  }
  return 0;
}

}  // namespace

void PrintLine(Printer& printer, LogFile& log, std::string_view line) {
  if (const std::optional<std::string> queue = CupsQueueOf(printer.Path)) {
    do {
      const std::size_t length = std::min(line.size(), kPrinterLineWidth);
      printer.Job.append(line.substr(0, length)).append("\r\n");
      line.remove_prefix(length);
    } while (!line.empty());
    if (++printer.JobLines >= kCupsJobLines) {
      QueueJob(printer);
      ServicePrinter(printer, log);
    }
    return;
  }
  if (printer.Descriptor < 0) OpenPrinter(printer, log);
  // Each piece of at most a printer line's width, followed by CR LF (an event line is one piece).
  std::array<char, kPrinterLineWidth + 2> piece{};
  do {
    const std::size_t length = std::min(line.size(), kPrinterLineWidth);
    std::memcpy(piece.data(), line.data(), length);
    piece[length] = '\r';
    piece[length + 1] = '\n';
    if (const int error = WriteBounded(printer, std::string_view(piece.data(), length + 2))) {
      Fail(printer, log, "cannot print", error);
    }
    line.remove_prefix(length);
  } while (!line.empty());
}

void FlushPrinter(Printer& printer, LogFile& log) {
  if (!CupsQueueOf(printer.Path)) return;
  QueueJob(printer);
  ServicePrinter(printer, log);
}

void ServicePrinter(Printer& printer, LogFile& log) {
  if (!printer.Sending.Running() && printer.Waiting.empty()) return;
  const std::optional<std::string> queue = CupsQueueOf(printer.Path);
  if (!queue) return;
  if (SinkFailure failure = AdvanceJobs(printer, *queue, printer.Sending.Started + printer.JobBound,
                                        printer.JobBound)) {
    Fail(log, std::move(failure));
  }
}

int PrinterDescriptor(const Printer& printer) {
  return printer.Sending.Running() ? printer.Sending.Ended : -1;
}

std::optional<MonoTime> PrinterDue(const Printer& printer) {
  if (!printer.Sending.Running()) return std::nullopt;
  return printer.Sending.Started + printer.JobBound;
}

std::optional<SinkFailure> FinishPrinter(Printer& printer) {
  const std::optional<std::string> queue = CupsQueueOf(printer.Path);
  if (!queue) return SinkFailure{};
  QueueJob(printer);
  const MonoTime deadline = MonoClock::now() + printer.EndGrace;
  for (;;) {
    if (SinkFailure failure = AdvanceJobs(printer, *queue, deadline, printer.EndGrace)) {
      return failure;
    }
    if (!printer.Sending.Running()) return SinkFailure{};
    std::array<pollfd, 2> ready = {
        {{printer.Sending.Ended, POLLIN, 0}, {printer.StopDescriptor, POLLIN, 0}}};
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(Duration::zero(), deadline - MonoClock::now()));
    const int polled = ::poll(ready.data(), printer.StopDescriptor >= 0 ? 2 : 1,
                              static_cast<int>(std::min<long long>(wait.count(), INT_MAX)));
    if (printer.StopDescriptor >= 0 && ready[1].revents != 0) return std::nullopt;
    if (polled < 0 && errno != EINTR) return SinkFailure{};
  }
}

void ClosePrinter(Printer& printer) {
  if (printer.Descriptor >= 0) ::close(printer.Descriptor);
  printer.Descriptor = -1;
  EndCupsChild(printer.Sending);
  printer.Waiting.clear();
}

}  // namespace varnelodium
