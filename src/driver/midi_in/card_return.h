// Which sound card is an unplugged one come back. A card that returns may get another number, so
// it is known again by its name; but two interfaces of one kind share their name, and a card that
// stayed while this one went is its twin, not it. Of the cards that may be it, the one with the
// same long name (for a USB interface, the same socket) comes first, then the one with the same
// id, then the lowest number.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/types.h"

namespace varnelodium {

// How often a port whose card went away looks for it again.
inline constexpr Duration kCardLookInterval = std::chrono::milliseconds(500);

struct SoundCard {
  int Number = 0;
  std::string Id;        // "VirMIDI", "UMONE_1": unique while the card is there
  std::string Name;      // "UM-ONE": shared by cards of one kind
  std::string LongName;  // "Roland UM-ONE at usb-0000:00:14.0-2, full speed"
};

// The cards of `gone`'s name among `present` (the cards there when it went), but `gone` itself.
std::vector<SoundCard> CardsThatStayed(std::span<const SoundCard> present, const SoundCard& gone);

// The number of the card among `present` that is `gone` come back, if one is; `stayed` is what
// CardsThatStayed gave when it went, and may hold the twins seen beside it before: a card with the
// long name of a twin (of another socket) is that twin under whatever number it comes back.
std::optional<int> ReturnedCard(std::span<const SoundCard> present, const SoundCard& gone,
                                std::span<const SoundCard> stayed);

}  // namespace varnelodium
