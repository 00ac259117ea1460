// The printer: a write-only byte sink opened at the first line sent to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace varnelodium {

struct LogFile;

// The printer's line width: a longer line is broken after this many characters with CR LF.
inline constexpr std::size_t kPrinterLineWidth = 80;

struct Printer {
  std::string Path = "/dev/lp0";  // the first parallel port, unless --printer names another
  int Descriptor = -1;            // open from the first line on
  // How long a busy printer may hold one line before it counts as not ready.
  Duration BusyBound = std::chrono::seconds(5);
  // A FIFO or socket: a write after its reader has gone must not end the program by SIGPIPE.
  bool Pipe = false;
  // Watched while a busy printer is waited for, so that the wait cannot hold off a terminating
  // signal: a descriptor that becomes readable when the wait is to be cut short, and what is
  // done then (it ends the program by throwing ProgramEnd). None unless the program sets them.
  int StopDescriptor = -1;
  std::function<void()> Stop;
  // Through CUPS (Path "lp:QUEUE"): the lines not yet sent as a job, and how many they are.
  std::string Job;
  std::size_t JobLines = 0;
};

// Sends one line and CR LF, opening the printer at the first line; a failure ends the program,
// after `log` has been stored and closed.
void PrintLine(Printer& printer, LogFile& log, std::string_view line);
// Through CUPS, sends the lines gathered so far as one job (when Print is switched off, when the
// monitor is left); a failure ends the program as PrintLine's do. Nothing for a device or file.
void FlushPrinter(Printer& printer, LogFile& log);
void ClosePrinter(Printer& printer);

}  // namespace varnelodium
