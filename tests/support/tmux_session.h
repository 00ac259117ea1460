// The real executable in a private tmux server: keys in, screen out, exit status at the end.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varnelodium::testing {

// Runs a shell command and returns its standard output; the exit status goes to `status`.
std::string RunCommand(const std::string& command, int* status = nullptr);
// The rows of a screen as one text, for failure messages.
std::string Join(const std::vector<std::string>& rows);
// Single-quotes a word for the shell.
std::string ShellQuote(const std::string& word);

class TmuxSession {
 public:
  struct Options {
    int Width = 80;
    int Height = 25;
    std::string Term = "xterm-256color";
    std::string WorkingDirectory;  // empty: a fresh temporary directory
  };
  // Starts `command` (a shell command line) in a pane of the given size.
  TmuxSession(const std::string& command, const Options& options);
  explicit TmuxSession(const std::string& command) : TmuxSession(command, Options{}) {}
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys in tmux's names (F1, Enter, q, ...), one send-keys call.
  void SendKeys(const std::string& keys);
  // Raw bytes into the pane, as a terminal would send them (a mouse report, say).
  void SendBytes(const std::string& bytes);
  void Resize(int width, int height);

  // The screen as rows of text without trailing blanks, one per row of the pane.
  std::vector<std::string> Screen();
  // Row `row` (from 1) with colours as SGR sequences.
  std::string RowWithColours(int row);
  // A tmux format of the pane, e.g. "#{alternate_on}".
  std::string PaneFormat(const std::string& format);

  // Polls the screen until `ready` holds or the time is up.
  bool WaitForScreen(const std::function<bool(const std::vector<std::string>&)>& ready,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The program's exit status once it has ended (the pane's shell then shows "[exit N]" and
  // keeps the terminal as the program left it).
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The process id of the program in the pane.
  int ProgramPid();

  const std::string& Directory() const { return directory_; }

 private:
  std::string Tmux(const std::string& arguments, int* status = nullptr);
  int height_ = 25;
  std::string socket_;
  std::string directory_;
  bool ownDirectory_ = false;
};

}  // namespace varnelodium::testing
