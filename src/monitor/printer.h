// The printer: a write-only byte sink opened at the first line sent to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"
#include "monitor/cups_job.h"
#include "monitor/sink_failure.h"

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
  // Through CUPS (Path "lp:QUEUE"): the lines not yet made a job, and how many they are; the jobs
  // that wait for lp to take the one before (one lp at a time, so that they arrive in order); the
  // lp that has one. lp may hold a job for JobBound while the program runs, and for EndGrace once
  // it is ending.
  std::string Job;
  std::size_t JobLines = 0;
  std::deque<std::string> Waiting;
  CupsChild Sending;
  Duration JobBound = std::chrono::seconds(30);
  Duration EndGrace = std::chrono::seconds(2);
};

// Sends one line and CR LF, opening the printer at the first line; a failure ends the program,
// after `log` has been stored and closed.
void PrintLine(Printer& printer, LogFile& log, std::string_view line);
// Through CUPS, sends the lines gathered so far as one job (when Print is switched off, when the
// monitor is left); a failure ends the program as PrintLine's do. Nothing for a device or file.
void FlushPrinter(Printer& printer, LogFile& log);
// Through CUPS, without blocking: collects the job lp has ended with and gives it the next one.
// A job that lp refused, or holds longer than JobBound, ends the program as PrintLine's failures
// do. The program's waits call it when PrinterDescriptor is readable or PrinterDue has come.
void ServicePrinter(Printer& printer, LogFile& log);
// Readable once the lp that has a job has ended; -1 while none has.
int PrinterDescriptor(const Printer& printer);
// When the lp that has a job has held it for JobBound; none while none has.
std::optional<MonoTime> PrinterDue(const Printer& printer);
// At the program's end: the jobs lp has not taken yet get up to EndGrace. The failure when one
// was refused or not taken in time; none when StopDescriptor cut the wait short.
std::optional<SinkFailure> FinishPrinter(Printer& printer);
// Closes the device or file, and ends an lp that still has a job.
void ClosePrinter(Printer& printer);

}  // namespace varnelodium
