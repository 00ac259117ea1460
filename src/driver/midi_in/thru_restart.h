// Where a thru port has been away, the bytes it missed may have cut a message in two, and the
// receiver, which saw nothing of its beginning, must not be handed the rest. ThruRestart follows
// the stream all along; once the port is back, it holds bytes back until a message begins: a
// status byte, or a data byte that begins a message under running status, with that status put
// back in front of it. The rest of a message that was cut off, a SysEx too, is dropped rather
// than resumed part-way; real-time bytes, which may come anywhere, pass at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "midi/parser.h"

namespace varnelodium {

class ThruRestart {
 public:
  // Follows bytes that go on as they are (or go nowhere, while the port is away).
  void Follow(std::span<const std::uint8_t> bytes);
  // From now on, Pass holds bytes back until a message begins.
  void Restart() { restarting_ = true; }
  bool Restarting() const { return restarting_; }
  // What of `bytes` goes on, into `out` (cleared first); follows them too. Gives how many of
  // `bytes` were held back.
  std::size_t Pass(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
  // What of `bytes` goes to the port: nothing while it is `away`, and once it is back only from
  // a message's beginning; the stream is followed all the same. Adds what goes nowhere to
  // `dropped`. What it gives stays valid until the next call.
  std::span<const std::uint8_t> Admit(std::span<const std::uint8_t> bytes, bool away,
                                      std::uint64_t& dropped);

 private:
  // Only the parser's state is wanted: a small piece keeps a long SysEx from being gathered.
  static constexpr std::size_t kSysExPiece = 64;
  midi::Parser parser_{kSysExPiece};
  bool restarting_ = false;
  std::vector<std::uint8_t> passed_;
};

}  // namespace varnelodium
