// The clock, behind a small interface so that tests can set the time.
#pragma once

#include "core/types.h"

namespace varnelodium {

// The calendar date and the time of day with hundredths, as the log header needs them.
struct LocalTime {
  int Year = 1980;     // four digits
  int Month = 1;       // 1..12
  int Day = 1;         // 1..31
  int Hour = 0;        // 0..23
  int Minute = 0;      // 0..59
  int Second = 0;      // 0..59
  int Hundredths = 0;  // 0..99
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime Now() = 0;
  virtual LocalTime LocalNow() = 0;
};

}  // namespace varnelodium
