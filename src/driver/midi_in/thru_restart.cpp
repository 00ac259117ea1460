#include "driver/midi_in/thru_restart.h"

#include "midi/status_bytes.h"

namespace varnelodium {

namespace {

constexpr auto kIgnore = [](const midi::Message&) {};

}  // namespace

void ThruRestart::Follow(std::span<const std::uint8_t> bytes) {
  parser_.Feed(bytes, kIgnore);
}

std::size_t ThruRestart::Pass(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  out.clear();
  std::size_t heldBack = 0;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const std::uint8_t byte = bytes[k];
    if (!restarting_) {
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(k), bytes.end());
      Follow(bytes.subspan(k));
      return heldBack;
    }
    const bool open = parser_.MessageOpen();
    const std::uint8_t running = parser_.RunningStatus();
    parser_.Feed(byte, kIgnore);
    if (midi::IsRealTime(byte)) {
      out.push_back(byte);
    } else if (midi::IsStatus(byte) && byte != midi::kEndOfExclusive) {
      restarting_ = false;
      out.push_back(byte);
    } else if (midi::IsData(byte) && !open && running != 0) {
      restarting_ = false;
      out.push_back(running);
      out.push_back(byte);
    } else {
      // The rest of a message cut off, the F7 that ends a SysEx cut off, or a stray byte.
      ++heldBack;
    }
  }
  return heldBack;
}

std::span<const std::uint8_t> ThruRestart::Admit(std::span<const std::uint8_t> bytes, bool away,
                                                 std::uint64_t& dropped) {
  if (away || !restarting_) {
    Follow(bytes);
    if (!away) return bytes;
    dropped += bytes.size();
    return {};
  }
  dropped += Pass(bytes, passed_);
  return passed_;
}

}  // namespace varnelodium
