// The MIDI 1.0 parser on any byte stream, fed in pieces whose sizes the input chooses, with a
// small SysEx cap so that long SysEx pieces are reached. What must hold for every stream: every
// byte comes out exactly once and in order, a real-time byte as a message of its own; only a
// byte taken from running status is added; no message is empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "midi/parser.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnelodium::midi;
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  Parser parser(/*sysExCap=*/16);
  std::vector<std::uint8_t> out;  // every byte delivered, running status taken out again
  std::vector<std::uint8_t> realTime;
  const auto sink = [&](const Message& message) {
    Check(!message.Bytes.empty());
    std::span<const std::uint8_t> bytes = message.Bytes;
    if (message.RunningStatus) {
      Check(IsChannelStatus(bytes[0]));
      bytes = bytes.subspan(1);
    }
    for (const std::uint8_t byte : bytes) Check(!IsRealTime(byte) || message.Bytes.size() == 1);
    if (IsRealTime(message.Bytes[0])) {
      realTime.push_back(message.Bytes[0]);
    } else {
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
  };
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    parser.Feed(stream.subspan(at, std::min(piece, stream.size() - at)), sink);
  }
  parser.Finish(sink);
  std::vector<std::uint8_t> expected;
  std::vector<std::uint8_t> expectedRealTime;
  for (const std::uint8_t byte : stream) {
    (IsRealTime(byte) ? expectedRealTime : expected).push_back(byte);
  }
  Check(out == expected);
  Check(realTime == expectedRealTime);
  return 0;
}
