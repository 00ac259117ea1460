#include "midi/smf_writer.h"

#include <algorithm>

#include "midi/status_bytes.h"

namespace varnelodium::midi {

namespace {

// A delta time takes at most four bytes; a longer silence is split by neutral events.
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

namespace {

// A delta of any length: neutral events take up the silence a delta time cannot hold, so that
// the event after it comes at its tick. Returns whether there were any.
bool AppendLongDelta(std::vector<std::uint8_t>& out, std::uint64_t delta) {
  const bool split = delta > kLongestDelta;
  for (; delta > kLongestDelta; delta -= kLongestDelta) {
    AppendVarLen(out, kLongestDelta);
    out.insert(out.end(), kSmfNeutralEvent.begin() + 1, kSmfNeutralEvent.end());
  }
  AppendVarLen(out, static_cast<std::uint32_t>(delta));
  return split;
}

}  // namespace

void SmfTrackWriter::AppendDelta(std::vector<std::uint8_t>& out, std::uint64_t tick) {
  tick = std::max(tick, last_tick_);
  if (AppendLongDelta(out, tick - last_tick_)) running_ = 0;
  last_tick_ = tick;
}

bool SmfTrackWriter::AppendMessage(std::vector<std::uint8_t>& out, std::uint64_t tick,
                                   const Message& message) {
  const std::span<const std::uint8_t> bytes = message.Bytes;
  if (bytes.empty()) return false;
  AppendDelta(out, tick);
  if (message.Kind != MessageKind::Incomplete && IsChannelStatus(message.Status)) {
    // Bytes begins with the status, also under running status on the wire.
    const bool sameStatus = running_ == bytes[0];
    out.insert(out.end(), bytes.begin() + (sameStatus ? 1 : 0), bytes.end());
    running_ = bytes[0];
    return false;
  }
  running_ = 0;
  if (message.Kind == MessageKind::SysEx) {
    // The first piece of a SysEx is an F0 event without its F0; its later pieces go on in F7
    // events.
    const bool first = bytes[0] == kSystemExclusive;
    const std::span<const std::uint8_t> data = first ? bytes.subspan(1) : bytes;
    out.push_back(first ? kSystemExclusive : kEndOfExclusive);
    AppendVarLen(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return false;
  }
  out.insert(out.end(), {0xFF, 0x7F});
  AppendVarLen(out, static_cast<std::uint32_t>(kSmfOwnMark.size() + bytes.size()));
  out.insert(out.end(), kSmfOwnMark.begin(), kSmfOwnMark.end());
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

void SmfTrackWriter::AppendEndOfTrack(std::vector<std::uint8_t>& out, std::uint64_t tick) const {
  AppendLongDelta(out, tick > last_tick_ ? tick - last_tick_ : 0);
  out.insert(out.end(), {0xFF, 0x2F, 0x00});
}

}  // namespace varnelodium::midi
