#include "midi/filter.h"

#include <charconv>
#include <vector>

#include "midi/names.h"

namespace varnelodium::midi {

namespace {

constexpr std::size_t kScreenWidth = 80;

// The comma-separated items of text, each without the blanks around it.
std::vector<std::string_view> Items(std::string_view text) {
  std::vector<std::string_view> items;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    items.push_back(item);
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

std::string KindList() {
  std::string list;
  for (int kind = 0; kind < kKindCount; ++kind) {
    list += KindName(static_cast<MessageKind>(kind));
    list += ", ";
  }
  return list + "realtime, system";
}

// A channel number 1 to 16, or the error.
std::string ParseChannel(std::string_view text, int& channel) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), channel);
  if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size()) {
    return "--channel: '" + std::string(text) + "' is not a channel number (1 to 16)";
  }
  if (error == std::errc::result_out_of_range || channel < 1 || channel > 16) {
    return "--channel: " + std::string(text) + " is not a channel (1 to 16)";
  }
  return {};
}

}  // namespace

std::string ParseHide(std::string_view text, Filter& filter) {
  Filter result = filter;
  for (const std::string_view item : Items(text)) {
    if (item.empty()) {
      return text.find_first_not_of(", ") == std::string_view::npos
                 ? "--hide: no kinds given; kinds are " + KindList()
                 : "--hide: an empty kind in '" + std::string(text) + "'";
    }
    if (item == "realtime") {
      result.HideRealTime = true;
    } else if (item == "system") {
      result.HideSystem = true;
    } else if (const auto kind = KindFromName(item)) {
      result.HiddenKinds |= 1u << static_cast<unsigned>(*kind);
    } else {
      return "--hide: unknown kind '" + std::string(item) + "'; kinds are " + KindList();
    }
  }
  filter = result;
  return {};
}

std::string ParseChannels(std::string_view text, Filter& filter) {
  std::uint16_t channels = 0;
  for (const std::string_view item : Items(text)) {
    if (item.empty()) {
      return text.find_first_not_of(", ") == std::string_view::npos
                 ? "--channel: no channels given (1 to 16)"
                 : "--channel: an empty channel in '" + std::string(text) + "'";
    }
    const std::size_t dash = item.find('-', 1);
    if (dash != std::string_view::npos && dash + 1 == item.size()) {
      return "--channel: '" + std::string(item) + "' is neither a channel nor a range like 1-4";
    }
    int first = 0;
    int last = 0;
    std::string error = ParseChannel(item.substr(0, dash), first);
    if (!error.empty()) return error;
    last = first;
    if (dash != std::string_view::npos) {
      error = ParseChannel(item.substr(dash + 1), last);
      if (!error.empty()) return error;
      if (last < first) {
        return "--channel: the range " + std::string(item) + " runs backwards; write " +
               std::to_string(last) + "-" + std::to_string(first);
      }
    }
    for (int channel = first; channel <= last; ++channel) {
      channels = static_cast<std::uint16_t>(channels | (1u << (channel - 1)));
    }
  }
  filter.Channels = channels;
  return {};
}

std::string FilterText(const Filter& filter) {
  if (!filter.Active()) return {};
  std::string channels;
  if (filter.Channels != 0xFFFF) {
    int count = 0;
    for (int channel = 0; channel < 16; ++channel) {
      if ((filter.Channels >> channel) & 1u) ++count;
    }
    channels = count == 1 ? "channel " : "channels ";
    bool first = true;
    for (int channel = 0; channel < 16;) {
      if (!((filter.Channels >> channel) & 1u)) {
        ++channel;
        continue;
      }
      int end = channel;
      while (end + 1 < 16 && ((filter.Channels >> (end + 1)) & 1u)) ++end;
      if (!first) channels += ", ";
      first = false;
      channels += std::to_string(channel + 1);
      if (end > channel) {
        channels += '-';
        channels += std::to_string(end + 1);
      }
      channel = end + 1;
    }
    if (count == 0) channels = "no channels";
  }

  std::vector<std::string_view> hidden;
  for (int kind = 0; kind < kKindCount; ++kind) {
    if ((filter.HiddenKinds >> kind) & 1u)
      hidden.push_back(KindName(static_cast<MessageKind>(kind)));
  }
  if (filter.HideRealTime) hidden.push_back("realtime");
  if (filter.HideSystem) hidden.push_back("system");

  const std::string prefix = "Filter: ";
  std::string tail;
  if (!channels.empty()) {
    if (!hidden.empty()) tail = "; ";
    tail += channels;
  }
  // As many hidden kinds as fit, and how many more there are.
  for (std::size_t shown = hidden.size();; --shown) {
    std::string text = prefix;
    if (!hidden.empty()) {
      text += "hiding ";
      for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += hidden[i];
      }
      if (shown < hidden.size()) {
        text += shown > 0 ? " and " : "";
        text += std::to_string(hidden.size() - shown);
        text += shown > 0 ? " more" : " kinds";
      }
    }
    text += tail;
    if (text.size() <= kScreenWidth || shown == 0) return text;
  }
}

}  // namespace varnelodium::midi
