// libFuzzer target for the MIDI file reader: any input must give either messages or an SmfError,
// never a crash, a hang or an allocation out of proportion to the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "driver/midi_in/smf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const varnelodium::TimedMessages messages = varnelodium::ReadSmf({data, size});
    // Every message has bytes, the bytes are accounted for, and times never decrease.
    std::size_t end = 0;
    varnelodium::Duration last{0};
    for (const auto& message : messages.Messages) {
      if (message.End <= end || message.Time < last) std::abort();
      end = message.End;
      last = message.Time;
    }
    if (end != messages.Bytes.size()) std::abort();
  } catch (const varnelodium::SmfError&) {
  }
  return 0;
}
