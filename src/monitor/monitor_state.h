// The MIDI monitor's record: the decoder's state and controller names, and the outputs of the
// event lines: the sink that shows them, the log file and the printer with their switches.
#pragma once

#include "core/types.h"
#include "monitor/decoder.h"
#include "monitor/event_sink.h"
#include "monitor/log_file.h"
#include "monitor/printer.h"

namespace varnelodium {

struct MonitorState {
  DecoderState Decoder;
  ControllerNames Controllers;
  Int16 LogOn = False;
  Int16 PrintOn = False;
  LogFile Log;
  Printer Print;
  EventSink* Out = nullptr;  // the screen, or standard output in --dump; owned elsewhere
};

}  // namespace varnelodium
