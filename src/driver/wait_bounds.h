// Every time limit of the driver, in one place.
//
// The wire protocol itself waits without limit; these bounds only end waits on an interface that
// has stopped answering, and never shorten an exchange with one that answers:
// - A reset takes up to about 25 ms before its acknowledge on real MPU-401s; other commands are
//   acknowledged within microseconds. 100 ms without a byte is therefore a silent interface.
// - UART-only clones never acknowledge anything but reset and UART mode, so each other command
//   costs one acknowledge bound; keeping it short keeps start-up short on them.
// - The write-ready bit clears within microseconds on a working interface; a port with nothing
//   behind it reads 0xFF and never clears it.
// - Inside a MIDI message the sender sends the whole message at once; a byte that has not come
//   within a second belongs to a message that was cut off (the usual timeout for an unfinished
//   System Exclusive message is one second too).
#pragma once

#include <chrono>

#include "core/types.h"

namespace varnelodium {

struct WaitBounds {
  // Write-ready wait before a command byte is written.
  Duration WriteReady = std::chrono::milliseconds(100);
  // Wait for each byte while waiting for an acknowledge.
  Duration AckByte = std::chrono::milliseconds(100);
  // Wait for the data byte that follows the acknowledge of a request command.
  Duration RequestedData = std::chrono::milliseconds(100);
  // Wait for each further byte of a MIDI message that has begun.
  Duration MessageByte = std::chrono::seconds(1);
  // Busy polls before a wait starts to block, so that a fast answer is taken at once.
  int SpinPolls = 64;
};

}  // namespace varnelodium
