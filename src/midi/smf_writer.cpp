#include "midi/smf_writer.h"

#include <algorithm>
#include <limits>

namespace varnelodium::midi {

namespace {

// A delta time takes at most four bytes; a longer silence is split by empty escape events.
constexpr std::uint32_t kLongestDelta = 0x0FFFFFFF;

}  // namespace

void AppendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void AppendVarLen(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

std::vector<std::uint8_t> SmfHeader(std::uint32_t trackLength) {
  std::vector<std::uint8_t> header = {'M',
                                      'T',
                                      'h',
                                      'd',
                                      0,
                                      0,
                                      0,
                                      6,
                                      0,
                                      0,
                                      0,
                                      1,  // format 0, one track
                                      static_cast<std::uint8_t>(kSmfDivision >> 8),
                                      static_cast<std::uint8_t>(kSmfDivision & 0xFF),
                                      'M',
                                      'T',
                                      'r',
                                      'k'};
  AppendBigEndian32(header, trackLength);
  return header;
}

void SmfTrackWriter::AppendTempo(std::vector<std::uint8_t>& out) {
  AppendDelta(out, 0);
  out.insert(out.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(kSmfMicrosPerQuarter >> 16),
                         static_cast<std::uint8_t>(kSmfMicrosPerQuarter >> 8),
                         static_cast<std::uint8_t>(kSmfMicrosPerQuarter)});
  running_ = 0;
}

void SmfTrackWriter::AppendDelta(std::vector<std::uint8_t>& out, std::uint64_t tick) {
  tick = std::max(tick, last_tick_);
  std::uint64_t delta = tick - last_tick_;
  while (delta > kLongestDelta) {
    AppendVarLen(out, kLongestDelta);
    out.insert(out.end(), {0xF7, 0x00});
    running_ = 0;
    delta -= kLongestDelta;
  }
  AppendVarLen(out, static_cast<std::uint32_t>(delta));
  last_tick_ = tick;
}

void SmfTrackWriter::AppendMessage(std::vector<std::uint8_t>& out, std::uint64_t tick,
                                   const Message& message) {
  const std::span<const std::uint8_t> bytes = message.Bytes;
  if (bytes.empty()) return;
  AppendDelta(out, tick);
  if (message.Kind != MessageKind::Incomplete && IsChannelStatus(message.Status)) {
    // Bytes begins with the status, also under running status on the wire.
    const bool sameStatus = running_ == bytes[0];
    out.insert(out.end(), bytes.begin() + (sameStatus ? 1 : 0), bytes.end());
    running_ = bytes[0];
    return;
  }
  running_ = 0;
  // The first piece of a SysEx is an F0 event without its F0; its later pieces, and everything
  // that is no whole message, go as they are in F7 events.
  const bool sysExStart = message.Kind == MessageKind::SysEx && bytes[0] == 0xF0;
  const std::span<const std::uint8_t> data = sysExStart ? bytes.subspan(1) : bytes;
  out.push_back(sysExStart ? 0xF0 : 0xF7);
  AppendVarLen(out, static_cast<std::uint32_t>(std::min<std::size_t>(
                        data.size(), std::numeric_limits<std::uint32_t>::max())));
  out.insert(out.end(), data.begin(), data.end());
}

void SmfTrackWriter::AppendEndOfTrack(std::vector<std::uint8_t>& out, std::uint64_t tick) const {
  const std::uint64_t delta = tick > last_tick_ ? tick - last_tick_ : 0;
  AppendVarLen(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(delta, kLongestDelta)));
  out.insert(out.end(), {0xFF, 0x2F, 0x00});
}

}  // namespace varnelodium::midi
