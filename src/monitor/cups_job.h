// Printing through CUPS: --printer lp:QUEUE (or lp: for the default destination) hands the lines
// to `lp -o raw` as jobs, a page's worth at a time, instead of writing them to a device. Each lp
// runs as a child that the program does not wait for: its end is watched through a descriptor
// and collected without blocking, so that a scheduler that does not answer holds neither the
// screen nor the program's end.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"
#include "monitor/sink_failure.h"

namespace varnelodium {

inline constexpr std::string_view kCupsPrefix = "lp:";
// The most lines of one job: a printer is not handed a job per line.
inline constexpr std::size_t kCupsJobLines = 60;
// How long the check at the start waits for the scheduler's answer.
inline constexpr Duration kCupsCheckBound = std::chrono::seconds(2);

// The queue that a --printer value names through CUPS ("" for the default destination), or none
// for a device or file.
std::optional<std::string> CupsQueueOf(std::string_view path);

// A child of the program that talks to CUPS (lp, lpstat): its process, a descriptor that becomes
// readable when it has ended, and what it wrote (standard output and error, in a memory file).
struct CupsChild {
  pid_t Pid = -1;
  int Ended = -1;
  int Said = -1;
  MonoTime Started{};
  bool Running() const { return Pid > 0; }
};

// Starts `lp` on `data` as one raw job to `queue`, without waiting for it. The failure when lp
// cannot be started; empty once it runs.
SinkFailure StartCupsJob(const std::string& queue, std::string_view data, CupsChild& job);
// Once lp has ended, collects it without blocking: empty when it took the job, else the
// printer's failure (no such queue, or no scheduler to ask, is "Device unavailable"; a job that
// lp refuses otherwise is "Device fault"). None while lp still runs.
std::optional<SinkFailure> CollectCupsJob(const std::string& queue, CupsChild& job);
// Ends a child at once and collects it; nothing when none runs.
void EndCupsChild(CupsChild& child);
// The failure of a job that lp has not handed to the scheduler within `bound`.
SinkFailure CupsJobTimedOut(const std::string& queue, Duration bound);

// What the check at the start found.
struct CupsCheck {
  SinkFailure Failure;       // the queue is not there, or CUPS is not running
  bool Interrupted = false;  // `stop` became readable (a terminating signal) first
};
// Asks CUPS whether `queue` (the default destination when empty) is there. A scheduler that gives
// no answer within `bound` passes: the first job tells. Watches `stop` (when not -1) meanwhile.
CupsCheck CheckCupsQueue(const std::string& queue, Duration bound, int stop);

}  // namespace varnelodium
