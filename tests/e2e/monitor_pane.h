// The real executable in a tmux pane, fed by a FIFO as its MIDI input, with its printer and
// monitor.dat in a directory of its own: the setting of the tests that drive the monitor.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fifo_writer.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace varnelodium::testing {

inline const std::string kPaneBinary = VARNELODIUM_BINARY;

class MonitorPane {
 public:
  // Starts the program with `arguments` after its MIDI input and printer; waits for the main
  // menu. Ok() tells whether it came.
  // `environment` goes in front of the command (NAME=value ...).
  explicit MonitorPane(const std::string& arguments = "",
                       const std::string& term = "xterm-256color",
                       const std::string& environment = "") {
    fifo_ = dir_.File("midi");
    if (::mkfifo(fifo_.c_str(), 0600) != 0) return;
    WriteFile(Printer(), "");
    TmuxSession::Options options;
    options.WorkingDirectory = dir_.Path();
    options.Term = term;
    pane_ = std::make_unique<TmuxSession>(environment + " " + kPaneBinary + " --midi-in " +
                                              ShellQuote(fifo_) + " --printer " +
                                              ShellQuote(Printer()) + " " + arguments,
                                          options);
    if (!pane_->WaitForText("Metro")) return;
    writer_ = std::make_unique<FifoWriter>(fifo_);
    ok_ = writer_->Ok();
  }

  bool Ok() const { return ok_; }
  TmuxSession& Pane() { return *pane_; }
  bool Midi(const std::string& bytes) { return writer_->Write(bytes); }
  std::string Fifo() const { return fifo_; }
  std::string Printer() const { return dir_.File("printer.txt"); }
  std::string Log() const { return dir_.File("monitor.dat"); }
  std::string LogText() const { return ReadFile(Log()); }
  std::string PrinterText() const { return ReadFile(Printer()); }
  // Waits until monitor.dat holds at least `size` bytes.
  bool WaitForLog(std::size_t size) {
    return pane_->WaitForScreen([&](const auto&) { return LogText().size() >= size; });
  }
  // Row `row` (from 1) of the screen, trailing blanks cut.
  std::string Row(int row) { return pane_->Screen()[static_cast<std::size_t>(row - 1)]; }
  // Enters the monitor with F1 and waits for its menu bar.
  bool EnterMonitor() {
    pane_->SendKeys("F1");
    return pane_->WaitForScreen(
        [](const auto& rows) { return rows[23].find("File") != std::string::npos; });
  }
  // A left click (press and release, SGR reports) on row `row`, column `column`.
  void Click(int row, int column) {
    const std::string at = std::to_string(column) + ";" + std::to_string(row);
    pane_->SendBytes("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");
  }

 private:
  TempDir dir_;
  std::string fifo_;
  std::unique_ptr<TmuxSession> pane_;
  std::unique_ptr<FifoWriter> writer_;
  bool ok_ = false;
};

}  // namespace varnelodium::testing
