// Every example of README.md and the man page, taken from the documents themselves and run as
// written, with the program of this build first on PATH as `varnelodium`: the commands of the
// README's ```sh blocks, each `varnelodium ...` in its backticks, and each varnelodium command the
// man page sets in bold. The examples of one block or one entry of the man page run one after the
// other in one directory, which holds the files they name (song.mid, capture.raw).
//
// How each runs:
// - one that ends by itself (--dump of a file, --list, a pipe): its exit status must be 0, or 1
//   with the reason for `--interface hw` on a machine without an MPU-401;
// - one with the screen: on a pseudo-terminal of 80x25, where View (V) opens the monitor, Q goes
//   back and Q quits, with exit status 0;
// - a --dump of a live port: fed a note and a SysEx until it has shown or kept them, then ended
//   with Ctrl+C (SIGINT) as the documents say, with exit status 130.
// Examples that need ALSA's ports (hw:1,0, seq:20:0, -p 20:0, /dev/snd/..., amidi, aconnect) or
// the kernel's security file system run in the QEMU guest of scripts/qemu-midi-test, as the
// VirtualPortExamples test, with the names of the guest's snd-virmidi ports: its client 16 takes
// what is written to /dev/snd/midiC0D0 and passes it to client 17, which /dev/snd/midiC0D1 and
// hw:0,1 read. The Quick start's commands are the project's own scripts, which CI runs itself.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"
#include "support/temp_dir.h"

namespace varnelodium {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Clock = std::chrono::steady_clock;

struct Example {
  std::string Where;    // document and line, for the messages
  int Group = 0;        // examples of one group run together, in order
  std::string Command;  // as written, with the man page's escapes undone
};

// The source tree's documents; the QEMU guest has them on its share (VARNELODIUM_SOURCE_DIR).
std::string SourceDir() {
  const char* dir = std::getenv("VARNELODIUM_SOURCE_DIR");
  return dir != nullptr && *dir != '\0' ? dir : VARNELODIUM_SOURCE_DIR;
}

// The folder of the program under test: this build's, or the guest's (VARNELODIUM_PROGRAM_DIR).
std::string ProgramDir() {
  const char* dir = std::getenv("VARNELODIUM_PROGRAM_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return std::filesystem::path(testing::kBinary).parent_path().string();
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsProgramCommand(const std::string& command) {
  return command.starts_with("varnelodium ") || command == "sudo varnelodium" ||
         command.starts_with("sudo varnelodium ");
}

// Whether a piece of a pipeline is a varnelodium command (printf ... | varnelodium --dump).
bool RunsTheProgram(const std::string& command) {
  std::istringstream pieces(command);
  for (std::string piece; std::getline(pieces, piece, '|');) {
    if (IsProgramCommand(Trimmed(piece))) return true;
  }
  return false;
}

// A shell comment at the end of a line: a '#' after a blank, outside quotes.
std::string WithoutComment(const std::string& line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && i > 0 && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return Trimmed(line.substr(0, i));
    }
  }
  return Trimmed(line);
}

std::vector<Example> ReadmeExamples(const std::string& text) {
  std::vector<Example> examples;
  std::istringstream in(text);
  int number = 0;
  int group = 0;
  bool fenced = false;
  bool shell = false;
  std::string prose;  // a paragraph outside the fences, for its backticks
  int proseLine = 0;
  const auto takeSpans = [&] {
    static const std::regex kSpan("`([^`]+)`");
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), kSpan);
         it != std::sregex_iterator(); ++it) {
      std::string command = std::regex_replace((*it)[1].str(), std::regex("\\\\\\|"), "|");
      command = std::regex_replace(command, std::regex("\n"), " ");
      if (RunsTheProgram(command)) {
        examples.push_back({"README.md:" + std::to_string(proseLine), ++group, command});
      }
    }
    prose.clear();
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.starts_with("```")) {
      if (!fenced) takeSpans();
      fenced = !fenced;
      shell = fenced && line == "```sh";
      if (shell) ++group;
      continue;
    }
    if (fenced) {
      const std::string command = WithoutComment(line);
      if (shell && !command.empty()) {
        examples.push_back({"README.md:" + std::to_string(number), group, command});
      }
      continue;
    }
    if (Trimmed(line).empty()) {
      takeSpans();
      continue;
    }
    if (prose.empty()) proseLine = number;
    prose += line + "\n";
  }
  takeSpans();
  return examples;
}

std::string WithoutManEscapes(std::string text) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"\\-", "-"},
                                                                                 {"\\(aq", "'"},
                                                                                 {"\\(lq", "\""},
                                                                                 {"\\(rq", "\""},
                                                                                 {"\\fB", ""},
                                                                                 {"\\fI", ""},
                                                                                 {"\\fR", ""},
                                                                                 {"\\fP", ""},
                                                                                 {"\\&", ""},
                                                                                 {"\\ ", " "},
                                                                                 {"\\e", "\\"}}) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// The varnelodium commands set in bold (.B, or the first quoted word of .BR) outside the
// synopsis; an entry of the man page (from .TP, .PP or .IP to the next) is a group. A command
// followed by a line of [optional words] is run with them too.
std::vector<Example> ManPageExamples(const std::string& text) {
  std::vector<Example> examples;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  int group = 0;
  bool synopsis = false;
  static const std::regex kBold("^\\.B (.*)$");
  static const std::regex kBoldRoman("^\\.BR \"([^\"]*)\".*$");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(".SH")) synopsis = line.find("SYNOPSIS") != std::string::npos;
    if (line.starts_with(".SH") || line.starts_with(".TP") || line.starts_with(".PP") ||
        line.starts_with(".IP")) {
      ++group;
      continue;
    }
    std::smatch match;
    if (synopsis ||
        !(std::regex_match(line, match, kBold) || std::regex_match(line, match, kBoldRoman))) {
      continue;
    }
    const std::string command = Trimmed(WithoutManEscapes(match[1].str()));
    if (!IsProgramCommand(command) || command == "varnelodium") continue;
    const std::string where = "doc/varnelodium.1:" + std::to_string(i + 1);
    examples.push_back({where, group, command});
    if (i + 1 < lines.size() && lines[i + 1].starts_with("[")) {
      const std::string optional = WithoutManEscapes(lines[i + 1]);
      examples.push_back(
          {where, group, command + " " + optional.substr(1, optional.find(']') - 1)});
    }
  }
  return examples;
}

std::vector<Example> AllExamples() {
  std::vector<Example> examples = ReadmeExamples(ReadFile(SourceDir() + "/README.md"));
  const int readmeGroups = examples.empty() ? 0 : examples.back().Group;
  for (Example& example : ManPageExamples(ReadFile(SourceDir() + "/doc/varnelodium.1"))) {
    example.Group += readmeGroups;
    examples.push_back(example);
  }
  return examples;
}

bool IsProjectScript(const std::string& command) {
  return command.starts_with("scripts/") || command.find("$(scripts/") != std::string::npos;
}

bool NeedsAlsa(const std::string& command) {
  static const std::regex kAlsa(
      "hw:[0-9]|/dev/snd/|seq:|--midi-in seq|(^| )-p |^amidi|^aconnect|/sys/kernel/security");
  return std::regex_search(command, kAlsa);
}

// The groups of examples that run in the guest (true) or here (false); the project's scripts in
// neither.
std::vector<std::vector<Example>> Groups(bool guest) {
  std::vector<std::vector<Example>> groups;
  std::vector<Example> examples = AllExamples();
  for (std::size_t i = 0; i < examples.size();) {
    std::size_t end = i;
    bool alsa = false;
    bool script = false;
    while (end < examples.size() && examples[end].Group == examples[i].Group) {
      alsa = alsa || NeedsAlsa(examples[end].Command);
      script = script || IsProjectScript(examples[end].Command);
      ++end;
    }
    if (!script && alsa == guest) {
      groups.emplace_back(examples.begin() + static_cast<std::ptrdiff_t>(i),
                          examples.begin() + static_cast<std::ptrdiff_t>(end));
    }
    i = end;
  }
  return groups;
}

// The guest's ports in place of the documents' (see the top of the file).
std::string WithTheGuestsNames(std::string command) {
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"/dev/snd/midiC1D0", "/dev/snd/midiC0D1"},
                                                        {"hw:1,0,2", "hw:0,1,0"},
                                                        {"hw:1,0", "hw:0,1"},
                                                        {"hw:2,0", "hw:0,0"},
                                                        {"seq:20:0", "seq:16:0"},
                                                        {"-p 20:0", "-p 16:0"},
                                                        {"aconnect 20:0", "aconnect 16:0"},
                                                        {"24:0", "17:0"}}) {
    for (std::size_t at = command.find(from); at != std::string::npos;
         at = command.find(from, at + to.size())) {
      command.replace(at, from.size(), to);
    }
  }
  return command;
}

enum class Run { Ends, Screen, Live };

Run HowItRuns(const std::string& command) {
  if (!IsProgramCommand(command)) return Run::Ends;
  static const std::regex kEnds("--dump|--list|(^| )-l( |$)|--help|--version|--interface hw");
  static const std::regex kLive("hw:|/dev/snd/|seq|(^| )-p ");
  if (command.find("--dump") != std::string::npos && command.find(" < ") == std::string::npos &&
      std::regex_search(command, kLive)) {
    return Run::Live;
  }
  return std::regex_search(command, kEnds) ? Run::Ends : Run::Screen;
}

struct Finished {
  int Status = -1;  // the exit status, or 128 + the signal
  std::string Output;
};

int StatusOf(int waited) {
  if (WIFEXITED(waited)) return WEXITSTATUS(waited);
  return WIFSIGNALED(waited) ? 128 + WTERMSIG(waited) : -1;
}

// A shell running one example, in a process group of its own on a pseudo-terminal of 80x25
// (standard input, output and error all on it, as in a terminal window).
class ExampleShell {
 public:
  ExampleShell(const std::string& command, const std::string& dir) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      const std::string path = ProgramDir() + ":" + std::getenv("PATH");
      ::setenv("PATH", path.c_str(), 1);
      ::setenv("TERM", "xterm", 1);
      ::unsetenv("NO_COLOR");
      for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) ::signal(signal, SIG_DFL);
      const char* shell = ::access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh";
      ::execl(shell, shell, "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ExampleShell() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  ExampleShell(const ExampleShell&) = delete;
  ExampleShell& operator=(const ExampleShell&) = delete;

  // Reads what the terminal shows until `done` holds of it (from `from` on), the shell has ended
  // or the time is up. Returns whether `done` held.
  bool ReadUntil(const std::function<bool(std::string_view)>& done, std::size_t from = 0,
                 std::chrono::seconds limit = std::chrono::seconds(20)) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done(std::string_view(output_).substr(std::min(from, output_.size())))) {
      if (Clock::now() >= deadline || !ReadSome(100)) return false;
    }
    return true;
  }

  void Type(std::string_view keys) const {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Ctrl+C, as a terminal sends SIGINT to the shell's foreground processes.
  void Interrupt() const { ::killpg(pid_, SIGINT); }

  Finished Wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (!status_ && Clock::now() < deadline) {
      ReadSome(100);
      int waited = 0;
      if (::waitpid(pid_, &waited, WNOHANG) == pid_) status_ = StatusOf(waited);
    }
    while (ReadSome(0)) {
    }
    return {status_.value_or(-1), output_};
  }

  const std::string& Output() const { return output_; }
  bool Started() const { return pid_ > 0; }

 private:
  // Reads what is there within `milliseconds`; false at the end of the terminal's output.
  bool ReadSome(int milliseconds) {
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) <= 0) return !status_;
    char buffer[4096];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  std::optional<int> status_;
};

// The file that --record names in the command, or none.
std::string RecordOf(const std::string& command) {
  std::smatch match;
  static const std::regex kRecord("--record ([^ ]+)");
  return std::regex_search(command, match, kRecord) ? match[1].str() : std::string();
}

// Runs one example in `dir` and checks its end; `feed` sends MIDI to a live port once.
void RunExample(const Example& example, const std::string& command, const std::string& dir,
                const std::function<void()>& feed) {
  SCOPED_TRACE(example.Where + ": " + command);
  std::string run = command;
  if (run.starts_with("sudo ")) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, as the example's sudo says";
    run = run.substr(5);  // root already; sudo would also drop this build from PATH
  }
  ExampleShell shell(run, dir);
  ASSERT_TRUE(shell.Started()) << "no pseudo-terminal: " << std::strerror(errno);
  switch (HowItRuns(command)) {
    case Run::Ends: {
      const Finished end = shell.Wait();
      if (command.find("--interface hw") != std::string::npos && end.Status == 1) {
        EXPECT_NE(end.Output.find("0x330"), std::string::npos) << end.Output;
      } else {
        EXPECT_EQ(end.Status, 0) << end.Output;
      }
      return;
    }
    case Run::Screen: {
      const auto shows = [](std::string_view text) {
        return [text](std::string_view shown) { return shown.find(text) != std::string::npos; };
      };
      ASSERT_TRUE(shell.ReadUntil(shows("Varnelodium"))) << shell.Output();
      std::size_t from = shell.Output().size();
      shell.Type("V");
      ASSERT_TRUE(shell.ReadUntil(shows("File"), from)) << shell.Output();
      from = shell.Output().size();
      shell.Type("Q");
      ASSERT_TRUE(shell.ReadUntil(shows("View"), from)) << shell.Output();
      shell.Type("Q");
      const Finished end = shell.Wait();
      EXPECT_EQ(end.Status, 0) << end.Output;
      return;
    }
    case Run::Live: {
      const std::string record = RecordOf(command);
      const auto got = [&] {
        struct stat info {};
        if (!record.empty()) {
          return ::stat((dir + "/" + record).c_str(), &info) == 0 && info.st_size > 0;
        }
        return shell.Output().find("Note ON") != std::string::npos ||
               shell.Output().find("note_on") != std::string::npos;
      };
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
      while (!got() && Clock::now() < deadline) {
        feed();
        shell.ReadUntil([](std::string_view) { return false; }, 0, std::chrono::seconds(1));
      }
      EXPECT_TRUE(got()) << shell.Output();
      shell.Interrupt();
      const Finished end = shell.Wait();
      EXPECT_EQ(end.Status, 130) << end.Output;
      return;
    }
  }
}

// The files the examples name: a Standard MIDI File of two notes and raw bytes of one.
void WriteTheNamedFiles(const TempDir& dir) {
  const std::string track = std::string("\x00\x90\x3C\x40\x60\x80\x3C\x40", 8) +
                            std::string("\x00\x90\x40\x40\x60\x80\x40\x40", 8) +
                            std::string("\x00\xFF\x2F\x00", 4);
  std::string smf = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14);
  smf += std::string("MTrk\x00\x00\x00", 7) + static_cast<char>(track.size()) + track;
  WriteFile(dir / "song.mid", smf);
  WriteFile(dir / "capture.raw", std::string("\x90\x3C\x40\x80\x3C\x40", 6));
}

TEST(DocumentExamples, AreFoundInBothDocuments) {
  const std::vector<Example> examples = AllExamples();
  const auto count = [&examples](const std::string& document) {
    return std::count_if(examples.begin(), examples.end(),
                         [&](const Example& e) { return e.Where.starts_with(document); });
  };
  EXPECT_GE(count("README.md"), 10);
  EXPECT_GE(count("doc/varnelodium.1"), 10);
  // The man page's escapes are undone: none is left in its commands.
  for (const Example& example : examples) {
    if (!example.Where.starts_with("doc/")) continue;
    EXPECT_EQ(example.Command.find('\\'), std::string::npos) << example.Where;
  }
}

// The Quick start's commands are the project's scripts, which CI runs as they stand: each is
// there and may be run.
TEST(DocumentExamples, TheQuickStartsScriptsAreThere) {
  int scripts = 0;
  for (const Example& example : AllExamples()) {
    if (!IsProjectScript(example.Command)) continue;
    static const std::regex kScript("scripts/[a-z-]+");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(example.Command, match, kScript)) << example.Where;
    EXPECT_EQ(::access((SourceDir() + "/" + match.str()).c_str(), X_OK), 0) << example.Where;
    ++scripts;
  }
  EXPECT_GE(scripts, 3);
}

TEST(DocumentExamples, RunAsWritten) {
  for (const std::vector<Example>& group : Groups(false)) {
    TempDir dir;
    WriteTheNamedFiles(dir);
    for (const Example& example : group) {
      RunExample(example, example.Command, dir.Path(), [] {});
    }
  }
}

// In the QEMU guest, on snd-virmidi (scripts/qemu/guest.sh connects 16:0 to 17:0 first).
TEST(VirtualPortExamples, RunAsWrittenWithTheGuestsNames) {
  const std::vector<std::vector<Example>> groups = Groups(true);
  ASSERT_GE(groups.size(), 5u);
  for (const std::vector<Example>& group : groups) {
    TempDir dir;
    WriteTheNamedFiles(dir);
    for (const Example& example : group) {
      RunExample(example, WithTheGuestsNames(example.Command), dir.Path(), [] {
        const int node = ::open("/dev/snd/midiC0D0", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(node, 0) << "no /dev/snd/midiC0D0: snd-virmidi is not loaded";
        const char bytes[] = "\x90\x3C\x40\xF0\x7E\x7F\x09\x01\xF7\x80\x3C\x40";
        EXPECT_EQ(::write(node, bytes, sizeof bytes - 1), static_cast<ssize_t>(sizeof bytes - 1));
        ::close(node);
      });
    }
  }
}

}  // namespace
}  // namespace varnelodium
