// The MIDI byte decoder: running status, channel, and the labelled event lines of each message.
#pragma once

#include <array>
#include <string>

#include "core/types.h"

namespace varnelodium {

struct DriverState;
struct MonitorState;

struct DecoderState {
  Int16 ReceivedByte = 0;
  Int16 CurrentStatus = 0;
  Int16 CurrentChannel = 0;
  Int16 DataByteFlag = False;
};

using ControllerNames = std::array<std::string, 128>;

void InitControllerNames(ControllerNames& names);
// Reads the waiting byte and the rest of the message it begins, and shows its event lines.
void DecodeMessage(MonitorState& monitor, DriverState& driver);

}  // namespace varnelodium
