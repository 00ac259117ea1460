// Printing through CUPS against a real scheduler: a cupsd of the test's own, on a socket in a
// temporary directory, with raw queues whose backend (a script of the test's own in the CUPS
// backend folder) appends each job to a file and counts it.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "control/program_state.h"
#include "monitor/cups_job.h"
#include "monitor/event_line.h"
#include "monitor/printer.h"
#include "monitor_support.h"
#include "support/fifo_writer.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EndOf;
using testing::ReadFile;
using testing::RunCommand;
using testing::TempDir;
using testing::TmuxSession;
using testing::WriteFile;

// One backend for each test process, as the tests run side by side each with its own cupsd.
const std::string kScheme = "varnelodium-test-" + std::to_string(::getpid());
const std::string kBackend = "/usr/lib/cups/backend/" + kScheme;

// Waits up to ten seconds for `done`, looking every 10 ms.
template <typename Condition>
bool WaitFor(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class Cups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string root = dir_->Path();
    for (const char* sub : {"etc/ppd", "spool/tmp", "cache", "state/certs", "log"}) {
      fs::create_directories(root + "/" + sub);
    }
    WriteFile(root + "/cupsd.conf", "Listen " + root +
                                        "/cups.sock\nLogLevel warn\nWebInterface No\n"
                                        "Browsing No\n<Location />\n  Order allow,deny\n"
                                        "  Allow all\n</Location>\n");
    WriteFile(root + "/cups-files.conf",
              "ServerRoot " + root + "/etc\nRequestRoot " + root + "/spool\nTempDir " + root +
                  "/spool/tmp\nCacheDir " + root + "/cache\nStateDir " + root +
                  "/state\nErrorLog " + root + "/log/error_log\nAccessLog " + root +
                  "/log/access_log\nPageLog " + root +
                  "/log/page_log\nUser lp\nGroup lp\nSystemGroup root\n");
    // The backend runs as root (mode 0700), and appends each job to the file its URI names,
    // and a line to the file beside it that counts the jobs.
    WriteFile(kBackend,
              "#!/bin/sh\n"
              "[ $# -eq 0 ] && { echo 'direct " +
                  kScheme +
                  " \"Unknown\" \"test\"'; exit 0; }\n"
                  "out=${DEVICE_URI#" +
                  kScheme +
                  ":}\n"
                  "if [ -n \"$6\" ]; then cat \"$6\" >>\"$out\"; else cat >>\"$out\"; fi\n"
                  "echo job >>\"$out.jobs\"\n");
    fs::permissions(kBackend, fs::perms::owner_all, fs::perm_options::replace);
    RunCommand("chown -R root:lp " + root + " && chmod -R g+rwX " + root + " && chmod 755 " + root);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("cupsd", "cupsd", "-f", "-c", (root + "/cupsd.conf").c_str(), "-s",
               (root + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setenv("CUPS_SERVER", (root + "/cups.sock").c_str(), 1);
    ASSERT_TRUE(WaitFor([] {
      return RunCommand("lpstat -r 2>&1").find("is running") != std::string::npos;
    })) << "cupsd did not start: "
        << ReadFile(root + "/log/error_log");
    for (const char* queue : {"page", "rejecting"}) {
      RunCommand(std::string("lpadmin -p ") + queue + " -v " + kScheme + ":" + root + "/" + queue +
                 ".out -E 2>&1");
    }
    RunCommand("lpadmin -d page 2>&1; cupsreject rejecting 2>&1");
  }
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::unsetenv("CUPS_SERVER");
    fs::remove(kBackend);
    delete dir_;
  }

  Cups() { state.Monitor.Log.Path = lines.File("monitor.dat"); }
  ~Cups() override { ClosePrinter(state.Monitor.Print); }

  std::optional<ProgramEnd> Print(int count) {
    return EndOf([&] {
      for (int k = 0; k < count; ++k) {
        PrintLine(state.Monitor.Print, state.Monitor.Log,
                  FormatEventLine(static_cast<Int16>(k % 256), " Data"));
      }
    });
  }
  std::optional<ProgramEnd> Flush() {
    return EndOf([&] { FlushPrinter(state.Monitor.Print, state.Monitor.Log); });
  }
  // Lets lp take the jobs, as the program's waits do: until none is left, or the printer fails.
  static std::optional<ProgramEnd> Settle(ProgramState& program) {
    Printer& printer = program.Monitor.Print;
    return EndOf([&] {
      EXPECT_TRUE(WaitFor([&] {
        ServicePrinter(printer, program.Monitor.Log);
        return !printer.Sending.Running() && printer.Waiting.empty();
      }));
    });
  }
  static std::string Lines(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
      text += FormatEventLine(static_cast<Int16>(k % 256), " Data") + "\r\n";
    }
    return text;
  }
  static std::string Out(const std::string& queue) { return dir_->Path() + "/" + queue + ".out"; }
  static std::size_t Jobs(const std::string& queue) {
    std::ifstream in(Out(queue) + ".jobs");
    std::size_t jobs = 0;
    for (std::string line; std::getline(in, line);) ++jobs;
    return jobs;
  }
  void Clear(const std::string& queue) {
    fs::remove(Out(queue));
    fs::remove(Out(queue) + ".jobs");
  }

  static TempDir* dir_;
  static pid_t pid_;
  TempDir lines;
  ProgramState state;
};

TempDir* Cups::dir_ = nullptr;
pid_t Cups::pid_ = -1;

// 130 lines are two jobs of 60 as they come, and the last 10 when Print is switched off; the
// printer gets the lines byte for byte, raw.
TEST_F(Cups, APageOfLinesIsOneJob) {
  Clear("page");
  state.Monitor.Print.Path = "lp:page";
  EXPECT_FALSE(Print(59));
  EXPECT_EQ(state.Monitor.Print.JobLines, 59u);
  EXPECT_FALSE(Print(71));
  EXPECT_FALSE(Settle(state));
  ASSERT_TRUE(WaitFor([] { return Jobs("page") == 2; })) << Jobs("page");
  EXPECT_FALSE(Flush());
  EXPECT_FALSE(Flush());  // nothing left: no empty job
  EXPECT_FALSE(Settle(state));
  // The backend counts a job once it has written all of it.
  ASSERT_TRUE(WaitFor([] { return Jobs("page") >= 3; })) << Jobs("page");
  EXPECT_EQ(Jobs("page"), 3u);
  EXPECT_EQ(ReadFile(Out("page")), Lines(59) + Lines(71));
}

TEST_F(Cups, TheDefaultDestinationIsLpAlone) {
  Clear("page");
  state.Monitor.Print.Path = "lp:";
  EXPECT_FALSE(Print(3));
  EXPECT_FALSE(Flush());
  ASSERT_TRUE(WaitFor([] { return Jobs("page") == 1; }));
  EXPECT_EQ(ReadFile(Out("page")), Lines(3));
}

// The fixed failure texts of the printer: no such queue or no scheduler is "Device unavailable",
// a queue that refuses the job "Device fault".
TEST_F(Cups, FailuresAreThePrintersFixedTexts) {
  struct Case {
    const char* Path;
    const char* Server;  // null: the test's cupsd
    const char* Text;
  };
  const std::string nowhere = lines.File("no-cupsd.sock");
  for (const Case& c : {Case{"lp:nosuch", nullptr, "Device unavailable"},
                        Case{"lp:page", nowhere.c_str(), "Device unavailable"},
                        Case{"lp:rejecting", nullptr, "Device fault"}}) {
    const std::string saved = std::getenv("CUPS_SERVER");
    if (c.Server != nullptr) ::setenv("CUPS_SERVER", c.Server, 1);
    ProgramState fresh;
    fresh.Monitor.Log.Path = lines.File("monitor.dat");
    fresh.Monitor.Print.Path = c.Path;
    std::optional<ProgramEnd> end = EndOf([&] {
      PrintLine(fresh.Monitor.Print, fresh.Monitor.Log, FormatEventLine(1, " Data"));
      FlushPrinter(fresh.Monitor.Print, fresh.Monitor.Log);
    });
    if (!end) end = Settle(fresh);
    ::setenv("CUPS_SERVER", saved.c_str(), 1);
    ASSERT_TRUE(end) << c.Path;
    EXPECT_EQ(end->ExitStatus, 1);
    EXPECT_EQ(end->Text, c.Text) << c.Path << ": " << end->Detail;
    EXPECT_NE(end->Detail.find(std::string("printer ") + c.Path), std::string::npos) << end->Detail;
    // One sentence: lp's words as a clause of it, the advice after.
    for (const char* stray : {".;", "Error -", "lp: ", "\n"}) {
      EXPECT_EQ(end->Detail.find(stray), std::string::npos) << stray << " in " << end->Detail;
    }
  }
}

// The check at the start: a queue that is there passes, whether it takes jobs or not; one that is
// not, or a CUPS that is not running, is "Device unavailable" with what to do.
TEST_F(Cups, TheQueueIsCheckedAtTheStart) {
  struct Case {
    const char* Queue;
    const char* Server;  // null: the test's cupsd
    const char* Says;    // null: it passes
  };
  const std::string nowhere = lines.File("no-cupsd.sock");
  for (const Case& c : {Case{"page", nullptr, nullptr}, Case{"rejecting", nullptr, nullptr},
                        Case{"", nullptr, nullptr}, Case{"page/draft", nullptr, nullptr},
                        Case{"nosuch", nullptr,
                             "printer lp:nosuch: CUPS has no queue named nosuch; lpstat -p "
                             "lists the queues"},
                        Case{"page", nowhere.c_str(),
                             "printer lp:page: CUPS is not running; start it, or print to a "
                             "device or file with --printer PATH"}}) {
    const std::string saved = std::getenv("CUPS_SERVER");
    if (c.Server != nullptr) ::setenv("CUPS_SERVER", c.Server, 1);
    const CupsCheck check = CheckCupsQueue(c.Queue, 10s, -1);
    ::setenv("CUPS_SERVER", saved.c_str(), 1);
    EXPECT_FALSE(check.Interrupted);
    if (c.Says == nullptr) {
      EXPECT_FALSE(check.Failure) << c.Queue << ": " << check.Failure.Detail;
    } else {
      EXPECT_EQ(check.Failure.Text, kDeviceUnavailable) << c.Queue;
      EXPECT_EQ(check.Failure.Detail, c.Says);
    }
  }
}

// The real program: a queue that is not there ends it before it starts, in one sentence.
TEST_F(Cups, TheProgramDoesNotStartWithoutItsQueue) {
  const std::string errors = lines.File("errors.txt");
  const std::string command = "CUPS_SERVER=" + testing::ShellQuote(std::getenv("CUPS_SERVER")) +
                              " " + testing::kBinary + " --quiet --midi-in demo --printer lp:";
  {
    TmuxSession pane(command + "nosuch 2>" + testing::ShellQuote(errors));
    EXPECT_EQ(pane.WaitForExit(), 1) << testing::Join(pane.Screen());
  }
  EXPECT_EQ(ReadFile(errors),
            "varnelodium: Device unavailable: printer lp:nosuch: CUPS has no queue named nosuch; "
            "lpstat -p lists the queues\n");
  TmuxSession pane(command + "page 2>" + testing::ShellQuote(errors));
  ASSERT_TRUE(pane.WaitForText("Metro")) << testing::Join(pane.Screen()) << ReadFile(errors);
  pane.SendKeys("q");
  EXPECT_EQ(pane.WaitForExit(), 0) << testing::Join(pane.Screen()) << ReadFile(errors);
}

// A scheduler that takes connections and never answers: a listening socket of the test's own,
// whose backlog completes each connect.
class SilentScheduler {
 public:
  explicit SilentScheduler(const std::string& path) : path_(path) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    listening_ =
        socket_ >= 0 &&
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(socket_, 64) == 0;
  }
  ~SilentScheduler() {
    if (socket_ >= 0) ::close(socket_);
  }
  SilentScheduler(const SilentScheduler&) = delete;
  SilentScheduler& operator=(const SilentScheduler&) = delete;
  bool Listening() const { return listening_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int socket_ = -1;
  bool listening_ = false;
};

// The children of process `pid` (its lp), from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  const std::string text =
      ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  std::istringstream words(text);
  for (pid_t child = 0; words >> child;) children.push_back(child);
  return children;
}

// Against a scheduler that never answers: the check at the start gives up after its bound and
// lets the program start, or stops at once when the stop descriptor is readable; a job that lp
// holds longer than its bound while the program runs, or than the grace at its end, is "Device
// timeout", and that lp is ended.
TEST(SilentCupsJobs, AreBoundedInTime) {
  TempDir dir;
  const SilentScheduler scheduler(dir.File("cups.sock"));
  ASSERT_TRUE(scheduler.Listening());
  const char* before = std::getenv("CUPS_SERVER");
  const std::optional<std::string> saved =
      before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("CUPS_SERVER", scheduler.Path().c_str(), 1);

  const CupsCheck unanswered = CheckCupsQueue("page", 200ms, -1);
  EXPECT_FALSE(unanswered.Failure) << unanswered.Failure.Detail;
  EXPECT_FALSE(unanswered.Interrupted);
  int stop[2] = {-1, -1};
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  ASSERT_EQ(::write(stop[1], "x", 1), 1);
  EXPECT_TRUE(CheckCupsQueue("page", 10s, stop[0]).Interrupted);

  ProgramState running;
  running.Monitor.Log.Path = dir.File("monitor.dat");
  Printer& printer = running.Monitor.Print;
  printer.Path = "lp:page";
  printer.JobBound = 200ms;
  EXPECT_FALSE(EndOf([&] {
    for (std::size_t k = 0; k < kCupsJobLines; ++k) {
      PrintLine(printer, running.Monitor.Log, FormatEventLine(1, " Data"));
    }
  }));
  ASSERT_TRUE(printer.Sending.Running());
  const pid_t lp = printer.Sending.Pid;
  ASSERT_TRUE(PrinterDue(printer));
  EXPECT_EQ(*PrinterDue(printer), printer.Sending.Started + 200ms);
  std::optional<ProgramEnd> end;
  EXPECT_TRUE(WaitFor([&] {
    return (end = EndOf([&] { ServicePrinter(printer, running.Monitor.Log); })).has_value();
  }));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Text, kDeviceTimeout);
  EXPECT_EQ(end->Detail,
            "printer lp:page: cannot print: CUPS has not taken the job within 200 ms; check that "
            "the scheduler is running and answers (lpstat -r)");
  EXPECT_TRUE(::kill(lp, 0) != 0 && errno == ESRCH) << "lp is still there";

  ProgramState ending;
  ending.Monitor.Log.Path = dir.File("monitor.dat");
  ending.Monitor.Print.Path = "lp:";
  ending.Monitor.Print.EndGrace = 200ms;
  ending.Monitor.Print.StopDescriptor = stop[1];  // never readable
  EXPECT_FALSE(EndOf(
      [&] { PrintLine(ending.Monitor.Print, ending.Monitor.Log, FormatEventLine(1, " Data")); }));
  const std::optional<SinkFailure> late = FinishPrinter(ending.Monitor.Print);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->Text, kDeviceTimeout);
  EXPECT_NE(late->Detail.find("printer lp: (the default destination): cannot print: CUPS has not "
                              "taken the job within 200 ms"),
            std::string::npos)
      << late->Detail;
  ClosePrinter(ending.Monitor.Print);
  EXPECT_FALSE(ending.Monitor.Print.Sending.Running());
  // Cut short by the stop descriptor: no failure of the printer's, the caller ends as it was told.
  ending.Monitor.Print.StopDescriptor = stop[0];
  ending.Monitor.Print.EndGrace = 10s;
  EXPECT_FALSE(EndOf(
      [&] { PrintLine(ending.Monitor.Print, ending.Monitor.Log, FormatEventLine(1, " Data")); }));
  EXPECT_FALSE(FinishPrinter(ending.Monitor.Print));
  ClosePrinter(ending.Monitor.Print);
  ::close(stop[0]);
  ::close(stop[1]);
  if (saved) {
    ::setenv("CUPS_SERVER", saved->c_str(), 1);
  } else {
    ::unsetenv("CUPS_SERVER");
  }
}

// How the program is ended while lp waits on the scheduler.
enum class Ending { Quit, Sigterm };

void PrintTo(Ending ending, std::ostream* out) {
  *out << (ending == Ending::Quit ? "Quit" : "SIGTERM");
}

class SilentCups : public ::testing::TestWithParam<Ending> {};

// Print on, a page of lines on the screen, and lp stuck on a scheduler that never answers: the
// screen goes on showing what comes, and Quit or SIGTERM still end the program, with lp.
TEST_P(SilentCups, HoldsNeitherTheScreenNorTheEnd) {
  TempDir dir;
  const SilentScheduler scheduler(dir.File("cups.sock"));
  ASSERT_TRUE(scheduler.Listening());
  const std::string fifo = dir.File("midi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TmuxSession::Options options;
  options.WorkingDirectory = dir.Path();
  TmuxSession pane("CUPS_SERVER=" + testing::ShellQuote(scheduler.Path()) + " " + testing::kBinary +
                       " --midi-in " + testing::ShellQuote(fifo) + " --printer lp:page",
                   options);
  ASSERT_TRUE(pane.WaitForText("Metro")) << testing::Join(pane.Screen());
  testing::FifoWriter midi(fifo);
  ASSERT_TRUE(midi.Ok());
  pane.SendKeys("F1");
  ASSERT_TRUE(pane.WaitForText("File"));
  pane.SendKeys("p");
  ASSERT_TRUE(midi.Write(std::string(kCupsJobLines, '\xF8')));
  const pid_t program = pane.ProgramPid();
  std::vector<pid_t> lp;
  ASSERT_TRUE(WaitFor([&] { return !(lp = ChildrenOf(program)).empty(); })) << "no lp was started";
  ASSERT_TRUE(midi.Write("\xFE"));
  EXPECT_TRUE(pane.WaitForText("Active Sensing")) << testing::Join(pane.Screen());
  if (GetParam() == Ending::Quit) {
    pane.SendKeys("q");
    ASSERT_TRUE(pane.WaitForText("Metro"));
    pane.SendKeys("q");
    // The job that lp never handed over is a failure of the printer.
    EXPECT_EQ(pane.WaitForExit(), 1) << testing::Join(pane.Screen());
    EXPECT_TRUE(pane.WaitForText("Device timeout")) << testing::Join(pane.Screen());
  } else {
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    EXPECT_EQ(pane.WaitForExit(), 143) << testing::Join(pane.Screen());
  }
  for (const pid_t child : lp) {
    EXPECT_TRUE(::kill(child, 0) != 0 && errno == ESRCH) << "lp " << child << " is still there";
  }
}

INSTANTIATE_TEST_SUITE_P(Executable, SilentCups, ::testing::Values(Ending::Quit, Ending::Sigterm),
                         [](const auto& p) {
                           return p.param == Ending::Quit ? std::string("Quit")
                                                          : std::string("Sigterm");
                         });

}  // namespace
}  // namespace varnelodium
