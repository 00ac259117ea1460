// Printing through CUPS: --printer lp:QUEUE (or lp: for the default destination) hands the lines
// to `lp -o raw` as jobs, a page's worth at a time, instead of writing them to a device.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "monitor/sink_failure.h"

namespace varnelodium {

inline constexpr std::string_view kCupsPrefix = "lp:";
// The most lines of one job: a printer is not handed a job per line.
inline constexpr std::size_t kCupsJobLines = 60;

// The queue that a --printer value names through CUPS ("" for the default destination), or none
// for a device or file.
std::optional<std::string> CupsQueueOf(std::string_view path);

// Sends `data` as one raw job to `queue` and waits for lp to take it. The failures are the
// printer's: no such queue, or no scheduler to ask, is "Device unavailable"; a job that lp
// refuses otherwise is "Device fault". Empty on success.
SinkFailure SubmitCupsJob(const std::string& queue, std::string_view data);

}  // namespace varnelodium
