#include "driver/midi_in/card_return.h"

#include <algorithm>

namespace varnelodium {

namespace {

// Whether `card` is `twin`, a card of `gone`'s name that stayed or was seen beside it: by its long
// name (for a USB interface, its socket) whatever its number, or by its number as well where the
// two share their long name.
bool IsTwin(const SoundCard& card, const SoundCard& twin, const SoundCard& gone) {
  if (card.LongName != twin.LongName) return false;
  return twin.LongName != gone.LongName || card.Number == twin.Number;
}

int Likeness(const SoundCard& card, const SoundCard& gone) {
  return (card.LongName == gone.LongName ? 2 : 0) + (card.Id == gone.Id ? 1 : 0);
}

}  // namespace

std::vector<SoundCard> CardsThatStayed(std::span<const SoundCard> present, const SoundCard& gone) {
  std::vector<SoundCard> stayed;
  for (const SoundCard& card : present) {
    // The card that went may still be listed for a moment as it goes.
    if (card.Name == gone.Name && card.Number != gone.Number) stayed.push_back(card);
  }
  return stayed;
}

std::optional<int> ReturnedCard(std::span<const SoundCard> present, const SoundCard& gone,
                                std::span<const SoundCard> stayed) {
  const SoundCard* best = nullptr;
  for (const SoundCard& card : present) {
    if (card.Name != gone.Name) continue;
    const bool twin = std::any_of(stayed.begin(), stayed.end(), [&](const SoundCard& other) {
      return IsTwin(card, other, gone);
    });
    if (twin) continue;
    if (best == nullptr) {
      best = &card;
      continue;
    }
    const int likeness = Likeness(card, gone);
    const int bestLikeness = Likeness(*best, gone);
    if (likeness > bestLikeness || (likeness == bestLikeness && card.Number < best->Number))
      best = &card;
  }
  if (best == nullptr) return std::nullopt;
  return best->Number;
}

}  // namespace varnelodium
