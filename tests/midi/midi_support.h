// Messages kept past the parser's sink, for the MIDI library's tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "midi/message.h"
#include "midi/names.h"
#include "midi/parser.h"

namespace varnelodium::midi::testing {

// A delivered message with its own copy of the bytes.
struct Parsed {
  MessageKind Kind = MessageKind::Stray;
  std::uint8_t Status = 0;
  std::uint8_t Channel = 0;
  std::vector<std::uint8_t> Bytes;
  bool RunningStatus = false;
  bool Continues = false;

  Message View() const { return Message{Kind, Status, Channel, Bytes, RunningStatus, Continues}; }
};

inline Parsed Keep(const Message& message) {
  return Parsed{
      message.Kind,          message.Status,
      message.Channel,       std::vector<std::uint8_t>(message.Bytes.begin(), message.Bytes.end()),
      message.RunningStatus, message.Continues};
}

// Every message of the bytes, the input ending after them.
inline std::vector<Parsed> ParseAll(const std::vector<std::uint8_t>& bytes,
                                    std::size_t sysExCap = Parser::kDefaultSysExCap) {
  std::vector<Parsed> messages;
  Parser parser(sysExCap);
  const auto keep = [&](const Message& message) { messages.push_back(Keep(message)); };
  parser.Feed(bytes, keep);
  parser.Finish(keep);
  return messages;
}

// The last message of the bytes, the input ending after them.
inline Parsed ParseLast(const std::vector<std::uint8_t>& bytes,
                        std::size_t sysExCap = Parser::kDefaultSysExCap) {
  std::vector<Parsed> messages = ParseAll(bytes, sysExCap);
  return messages.empty() ? Parsed{} : messages.back();
}

}  // namespace varnelodium::midi::testing

namespace varnelodium::midi {

inline void PrintTo(MessageKind kind, std::ostream* out) {
  *out << KindName(kind);
}

}  // namespace varnelodium::midi
