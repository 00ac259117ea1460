// Which messages an output shows: --hide KINDS and --channel LIST.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "midi/message.h"
#include "midi/parser.h"

namespace varnelodium::midi {

struct Filter {
  std::uint32_t HiddenKinds = 0;    // bit 1 << MessageKind: hidden
  bool HideRealTime = false;        // every message whose status is F8 to FF
  bool HideSystem = false;          // every message whose status is F0 to FF (SysEx pieces too)
  std::uint16_t Channels = 0xFFFF;  // bit n: channel messages of channel n (0 to 15) are shown

  // Whether the message passes. System messages and stray data bytes pass --channel; Incomplete
  // channel messages count as messages of their channel.
  bool Shows(const Message& message) const {
    return Passes(message.Kind, message.Status, message.Channel);
  }
  // Whether the message that a status byte (80 to FF) begins passes: its kind as the parser gives
  // it, and the channel of a channel status.
  bool ShowsStatus(std::uint8_t status) const {
    return Passes(KindOfStatus(status), status, status & kChannelMask);
  }
  // Whether a message of this kind, status byte and channel passes.
  bool Passes(MessageKind kind, std::uint8_t status, unsigned channel) const {
    if ((HiddenKinds >> static_cast<unsigned>(kind)) & 1u) return false;
    if (HideSystem && IsSystem(status)) return false;
    if (HideRealTime && IsRealTime(status)) return false;
    return !IsChannelStatus(status) || ((Channels >> channel) & 1u) != 0;
  }
  // Whether anything is hidden at all.
  bool Active() const {
    return HiddenKinds != 0 || HideRealTime || HideSystem || Channels != 0xFFFF;
  }
};

// Each parser returns the error in plain words for the user, beginning with the option's name
// ("--channel: 17 is not a channel (1 to 16)"), or an empty string when the text is good, in
// which case it has changed the filter.

// --hide: a comma list of kind names (KindName()), and "realtime" (F8 to FF) and "system" (F0 to
// FF). Adds to what the filter hides already.
std::string ParseHide(std::string_view text, Filter& filter);
// --channel: a comma list of channels 1 to 16 and ranges ("1,10", "1-4"). Shows channel messages
// of those channels only.
std::string ParseChannels(std::string_view text, Filter& filter);

// One line for the screen, at most 80 columns, saying which filter is on: "Filter: hiding clock,
// active_sensing; channels 1-4". Empty when the filter shows everything.
std::string FilterText(const Filter& filter);

}  // namespace varnelodium::midi
