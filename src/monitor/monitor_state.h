// The MIDI monitor's record: the decoder's state and controller names, and the outputs of the
// event lines: the sink that shows them, the log file and the printer with their switches, and
// the filter that all of them follow; and the record of what arrives (--record).
#pragma once

#include "core/types.h"
#include "midi/filter.h"
#include "monitor/decoder.h"
#include "monitor/event_sink.h"
#include "monitor/log_file.h"
#include "monitor/printer.h"
#include "monitor/record_file.h"

namespace varnelodium {

struct MonitorState {
  DecoderState Decoder;
  ControllerNames Controllers;
  Int16 LogOn = False;
  Int16 PrintOn = False;
  LogFile Log;
  Printer Print;
  RecordFile Record;         // --record; open from start-up to the end when it is given
  EventSink* Out = nullptr;  // the screen, or standard output in --dump; owned elsewhere
  // --hide and --channel: the messages no output shows. Hidden is set while the decoder is in a
  // message that the filter hides, and none of its lines goes anywhere.
  midi::Filter Filter;
  bool Hidden = false;
};

}  // namespace varnelodium
