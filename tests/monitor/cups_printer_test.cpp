// Printing through CUPS against a real scheduler: a cupsd of the test's own, on a socket in a
// temporary directory, with raw queues whose backend (a script of the test's own in the CUPS
// backend folder) appends each job to a file and counts it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "control/program_state.h"
#include "monitor/cups_job.h"
#include "monitor/event_line.h"
#include "monitor/printer.h"
#include "monitor_support.h"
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
  ASSERT_TRUE(WaitFor([] { return Jobs("page") == 2; })) << Jobs("page");
  EXPECT_FALSE(Flush());
  EXPECT_FALSE(Flush());  // nothing left: no empty job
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
    const std::optional<ProgramEnd> end = EndOf([&] {
      PrintLine(fresh.Monitor.Print, fresh.Monitor.Log, FormatEventLine(1, " Data"));
      FlushPrinter(fresh.Monitor.Print, fresh.Monitor.Log);
    });
    ::setenv("CUPS_SERVER", saved.c_str(), 1);
    ASSERT_TRUE(end) << c.Path;
    EXPECT_EQ(end->ExitStatus, 1);
    EXPECT_EQ(end->Text, c.Text) << c.Path << ": " << end->Detail;
    EXPECT_NE(end->Detail.find(std::string("printer ") + c.Path), std::string::npos) << end->Detail;
  }
}

}  // namespace
}  // namespace varnelodium
