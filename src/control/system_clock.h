// The production clock: the system's monotonic and calendar clocks.
#pragma once

#include "core/clock.h"

namespace varnelodium {

class SystemClock : public Clock {
 public:
  MonoTime Now() override;
  LocalTime LocalNow() override;
};

}  // namespace varnelodium
