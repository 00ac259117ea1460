#include "driver/midi_in/card_return.h"

#include <algorithm>

namespace varnelodium {

namespace {

bool SameCard(const SoundCard& a, const SoundCard& b) {
  return a.Number == b.Number && a.LongName == b.LongName;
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
    const bool twin = std::any_of(stayed.begin(), stayed.end(),
                                  [&](const SoundCard& other) { return SameCard(card, other); });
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
