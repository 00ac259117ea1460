// The program's one blocking wait, behind a small interface: the event loop implements it (it
// brings the outputs up to date and looks at signals around the block), tests implement it by
// moving their clock.
#pragma once

#include <span>

#include "core/types.h"

namespace varnelodium {

class InputWait {
 public:
  virtual ~InputWait() = default;
  // Blocks until one of the descriptors is readable (or hung up), or the deadline passes. May
  // return early, and may end the program (a terminating signal) by throwing ProgramEnd.
  virtual void WaitForInput(std::span<const int> descriptors, MonoTime deadline) = 0;
  // Called after every byte taken from the interface, however fast they come and whatever
  // message is open, so that what cannot wait for the input to pause (a signal, the screen's
  // next frame, an output that broke) is looked at. May end the program by throwing ProgramEnd.
  virtual void BetweenBytes() {}
};

}  // namespace varnelodium
