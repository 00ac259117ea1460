// Small types shared by every subsystem.
#pragma once

#include <chrono>
#include <cstdint>

namespace varnelodium {

// The program's integers are 16-bit signed; its booleans are 16-bit too, true = -1, false = 0,
// and any non-zero value tests as true.
using Int16 = std::int16_t;
inline constexpr Int16 True = -1;
inline constexpr Int16 False = 0;

// A point on the monotonic clock, used for every bounded wait and for pacing.
using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;
using Duration = std::chrono::nanoseconds;

}  // namespace varnelodium
