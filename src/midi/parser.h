// The MIDI 1.0 parser: turns a byte stream into messages, one status byte table and a small step
// per byte.
//
//   midi::Parser parser;
//   parser.Feed(bytes, [&](const midi::Message& message) { ... });
//   parser.Finish([&](const midi::Message& message) { ... });  // at the end of the input
//
// The rules:
// - A real-time byte (F8 to FF) is a message of its own at once, wherever it comes, even inside
//   another message; it leaves running status and the message it interrupted alone.
// - Running status applies to channel messages only; a system common byte (F0 to F7) cancels it.
// - A status byte that arrives while a message is incomplete ends that message as Incomplete (its
//   bytes so far) and starts its own.
// - SysEx runs from F0 to F7 inclusive; any other status byte except real-time ends it as
//   Incomplete.
// - A data byte with no running status, or an F7 with no SysEx open, is Stray, one byte a message.
// - F4, F5, F9 and FD are Undefined, one byte each; F4 and F5 cancel running status.
// - Finish() ends a message cut off by the end of the input as Incomplete.
//
// Memory is bounded: a SysEx longer than the cap given to the constructor (1 MiB by default) is
// delivered in pieces of at most the cap, each but the last with Continues set, so that an endless
// SysEx costs no more than the cap. Messages are delivered from buffers that the parser reuses; it
// allocates nothing per message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "midi/message.h"

namespace varnelodium::midi {

namespace detail {

enum class ByteClass : std::uint8_t {
  Channel,          // 80 to EF: sets running status
  Common,           // F1, F2, F3, F6: cancels running status
  SysExStart,       // F0
  SysExEnd,         // F7
  UndefinedCommon,  // F4, F5: cancels running status
  RealTime,         // F8 to FF
};

struct StatusEntry {
  MessageKind Kind;
  std::uint8_t Length;  // bytes of the whole message, status included; 0 for SysEx
  ByteClass Class;
};

constexpr std::array<StatusEntry, 128> MakeStatusTable() {
  std::array<StatusEntry, 128> table{};
  constexpr StatusEntry kChannel[8] = {
      {MessageKind::NoteOff, 3, ByteClass::Channel},
      {MessageKind::NoteOn, 3, ByteClass::Channel},
      {MessageKind::PolyPressure, 3, ByteClass::Channel},
      {MessageKind::ControlChange, 3, ByteClass::Channel},
      {MessageKind::ProgramChange, 2, ByteClass::Channel},
      {MessageKind::ChannelPressure, 2, ByteClass::Channel},
      {MessageKind::PitchBend, 3, ByteClass::Channel},
      {},
  };
  for (int status = kNoteOff; status < kSystemExclusive; ++status)
    table[status - kNoteOff] = kChannel[(status >> 4) - 8];
  constexpr StatusEntry kSystem[16] = {
      {MessageKind::SysEx, 0, ByteClass::SysExStart},
      {MessageKind::MtcQuarterFrame, 2, ByteClass::Common},
      {MessageKind::SongPosition, 3, ByteClass::Common},
      {MessageKind::SongSelect, 2, ByteClass::Common},
      {MessageKind::Undefined, 1, ByteClass::UndefinedCommon},
      {MessageKind::Undefined, 1, ByteClass::UndefinedCommon},
      {MessageKind::TuneRequest, 1, ByteClass::Common},
      {MessageKind::Stray, 1, ByteClass::SysExEnd},
      {MessageKind::Clock, 1, ByteClass::RealTime},
      {MessageKind::Undefined, 1, ByteClass::RealTime},
      {MessageKind::Start, 1, ByteClass::RealTime},
      {MessageKind::Continue, 1, ByteClass::RealTime},
      {MessageKind::Stop, 1, ByteClass::RealTime},
      {MessageKind::Undefined, 1, ByteClass::RealTime},
      {MessageKind::ActiveSensing, 1, ByteClass::RealTime},
      {MessageKind::Reset, 1, ByteClass::RealTime},
  };
  for (int status = kSystemExclusive; status <= kReset; ++status) {
    table[status - kNoteOff] = kSystem[status - kSystemExclusive];
  }
  return table;
}

// Indexed by status byte - 0x80.
inline constexpr std::array<StatusEntry, 128> kStatusTable = MakeStatusTable();

}  // namespace detail

// The kind of the message that a status byte (80 to FF) begins, as the parser gives it: Stray for
// F7, Undefined for F4, F5, F9 and FD.
inline constexpr MessageKind KindOfStatus(std::uint8_t status) {
  return detail::kStatusTable[static_cast<std::size_t>(status - kNoteOff)].Kind;
}

class Parser {
 public:
  static constexpr std::size_t kDefaultSysExCap = std::size_t{1} << 20;

  // sysExCap: the longest piece of a SysEx delivered at once (at least 2).
  explicit Parser(std::size_t sysExCap = kDefaultSysExCap);

  // Parses the bytes, calling sink(const Message&) for each message they complete.
  template <typename Sink>
  void Feed(std::span<const std::uint8_t> bytes, Sink&& sink) {
    for (const std::uint8_t byte : bytes) Step(byte, sink);
  }
  template <typename Sink>
  void Feed(std::uint8_t byte, Sink&& sink) {
    Step(byte, sink);
  }
  // At the end of the input: delivers the open message, if any, as Incomplete and forgets the
  // running status, so that the parser starts afresh.
  template <typename Sink>
  void Finish(Sink&& sink) {
    EndOpen(sink);
    running_ = 0;
  }
  // Forgets the open message and the running status without delivering anything.
  void Reset();

  // Whether a message has begun and not yet been delivered (a SysEx that is being delivered in
  // pieces is open until its end). Between messages this is false, even with running status.
  bool MessageOpen() const { return short_length_ != 0 || in_sysex_; }
  // The running status byte (80 to EF), or 0 when there is none.
  std::uint8_t RunningStatus() const { return running_; }

 private:
  template <typename Sink>
  void Step(std::uint8_t byte, Sink& sink) {
    if (byte < 0x80) {
      Data(byte, sink);
      return;
    }
    const detail::StatusEntry& entry = detail::kStatusTable[byte - 0x80];
    switch (entry.Class) {
      case detail::ByteClass::RealTime:
        DeliverSingle(entry.Kind, byte, sink);
        return;
      case detail::ByteClass::Channel:
        EndOpen(sink);
        running_ = byte;
        Begin(byte, entry.Length, false);
        return;
      case detail::ByteClass::Common:
        EndOpen(sink);
        running_ = 0;
        if (entry.Length == 1) {
          DeliverSingle(entry.Kind, byte, sink);
        } else {
          Begin(byte, entry.Length, false);
        }
        return;
      case detail::ByteClass::SysExStart:
        EndOpen(sink);
        running_ = 0;
        in_sysex_ = true;
        sysex_.clear();
        sysex_.push_back(byte);
        return;
      case detail::ByteClass::SysExEnd:
        running_ = 0;
        if (in_sysex_) {
          AppendSysEx(byte, sink);
          in_sysex_ = false;
          sink(Message{MessageKind::SysEx, 0xF0, 0, sysex_, false, false});
          return;
        }
        EndOpen(sink);
        DeliverSingle(MessageKind::Stray, byte, sink);
        return;
      case detail::ByteClass::UndefinedCommon:
        EndOpen(sink);
        running_ = 0;
        DeliverSingle(MessageKind::Undefined, byte, sink);
        return;
    }
  }

  template <typename Sink>
  void Data(std::uint8_t byte, Sink& sink) {
    if (short_length_ != 0) {
      short_[short_length_++] = byte;
      if (short_length_ == short_need_) DeliverShort(sink);
    } else if (in_sysex_) {
      AppendSysEx(byte, sink);
    } else if (running_ != 0) {
      Begin(running_, detail::kStatusTable[running_ - 0x80].Length, true);
      short_[short_length_++] = byte;
      if (short_length_ == short_need_) DeliverShort(sink);
    } else {
      single_ = byte;
      sink(Message{MessageKind::Stray, 0, 0, std::span<const std::uint8_t>(&single_, 1), false,
                   false});
    }
  }

  void Begin(std::uint8_t status, std::uint8_t length, bool runningStatus) {
    short_[0] = status;
    short_length_ = 1;
    short_need_ = length;
    short_running_ = runningStatus;
  }

  template <typename Sink>
  void DeliverShort(Sink& sink) {
    const std::uint8_t status = short_[0];
    const std::uint8_t length = short_length_;
    short_length_ = 0;
    sink(Message{
        detail::kStatusTable[status - 0x80].Kind, status,
        IsChannelStatus(status) ? static_cast<std::uint8_t>(status & 0x0F) : std::uint8_t{0},
        std::span<const std::uint8_t>(short_.data(), length), short_running_, false});
  }

  template <typename Sink>
  void DeliverSingle(MessageKind kind, std::uint8_t byte, Sink& sink) {
    single_ = byte;
    sink(Message{kind, byte, 0, std::span<const std::uint8_t>(&single_, 1), false, false});
  }

  template <typename Sink>
  void AppendSysEx(std::uint8_t byte, Sink& sink) {
    if (sysex_.size() == sysex_cap_) {
      sink(Message{MessageKind::SysEx, 0xF0, 0, sysex_, false, true});
      sysex_.clear();
    }
    sysex_.push_back(byte);
  }

  // Delivers the message that has begun, if any, as Incomplete.
  template <typename Sink>
  void EndOpen(Sink& sink) {
    if (short_length_ != 0) {
      const std::uint8_t status = short_[0];
      const std::uint8_t length = short_length_;
      short_length_ = 0;
      sink(Message{
          MessageKind::Incomplete, status,
          IsChannelStatus(status) ? static_cast<std::uint8_t>(status & 0x0F) : std::uint8_t{0},
          std::span<const std::uint8_t>(short_.data(), length), short_running_, false});
    } else if (in_sysex_) {
      in_sysex_ = false;
      sink(Message{MessageKind::Incomplete, 0xF0, 0, sysex_, false, false});
    }
  }

  std::size_t sysex_cap_;
  std::uint8_t running_ = 0;
  // The channel or system common message that has begun: its bytes so far and how many it needs.
  std::array<std::uint8_t, 3> short_{};
  std::uint8_t short_length_ = 0;
  std::uint8_t short_need_ = 0;
  bool short_running_ = false;
  // The SysEx that has begun, or the piece of it not yet delivered.
  bool in_sysex_ = false;
  std::vector<std::uint8_t> sysex_;
  // The byte of a one-byte message.
  std::uint8_t single_ = 0;
};

}  // namespace varnelodium::midi
