// The ALSA raw MIDI port names that --midi-in and --thru take, as amidi writes them: "hw:C,D"
// and "hw:C,D,S" (card, device, subdevice), the card as its number or its id ("hw:MK3,0").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnelodium {

struct RawPortName {
  std::string Card;  // the card's number or id, as written
  int Device = 0;
  std::optional<int> Subdevice;  // none: the first free one

  // The card's number, when it is written as one.
  std::optional<int> CardNumber() const;
  // The name again, in the form ALSA opens: "hw:1,0" or "hw:1,0,2".
  std::string Text() const;
};

// Whether a value is meant as a raw port name: it begins with "hw:".
inline bool LooksLikeRawPortName(std::string_view value) {
  return value.starts_with("hw:");
}

// The parts of "hw:C,D[,S]", or nothing when `value` is not written so.
std::optional<RawPortName> ParseRawPortName(std::string_view value);

}  // namespace varnelodium
