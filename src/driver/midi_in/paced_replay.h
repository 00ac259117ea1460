// Replays of recorded bytes (a MIDI file, a raw file, the demo): every byte has a due time on the
// song's own clock, and the replay hands out the bytes that are due. The song clock runs only
// while the interface is in UART mode, so a replay pauses with the monitor and keeps its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/types.h"
#include "driver/emulation/midi_source.h"

namespace varnelodium {

// The bytes of a replay in order, each due at a song time (from the start of the replay, before
// the speed factor).
class ReplayStream {
 public:
  virtual ~ReplayStream() = default;
  // A run of unread bytes, all due at or before song time `by`, beginning with the next unread
  // byte; empty when that byte is not due yet or the stream has ended. The run need not hold all
  // the bytes that are due: the caller asks again after consuming it. A fault of the input
  // (SourceError) is thrown once, when every byte before it has been consumed; the stream has
  // ended after it.
  virtual std::span<const std::uint8_t> DueBy(Duration by) = 0;
  // Marks the first `count` bytes of the last run as read; may throw the fault met in reading on.
  virtual void Consume(std::size_t count) = 0;
  // The song time at which the next unread byte is due; nothing once the stream has ended.
  virtual std::optional<Duration> NextDue() const = 0;
};

// The song clock: running time since the replay began, without the time spent paused, times the
// speed factor. A speed of 0 (or less) means unpaced: every byte is due at once.
class ReplayClock {
 public:
  explicit ReplayClock(double speed) : speed_(speed) {}

  void SetRunning(bool running, MonoTime now);
  bool Running() const { return running_; }
  bool Unpaced() const { return speed_ <= 0; }
  // The song time at `now`; Duration::max() when unpaced.
  Duration SongTime(MonoTime now) const;
  // The moment at which the song time reaches `song`, if the clock keeps running from now on.
  // Only meaningful while running and paced.
  MonoTime WhenSongTimeIs(Duration song) const;

 private:
  double speed_;
  bool running_ = false;
  MonoTime resumed_{};  // when the current run began
  Duration before_{0};  // running time of the earlier runs
};

// A MidiSource that replays a ReplayStream by the song clock. It never drops a byte: bytes that are
// due wait until the interface pulls them. A fault of the stream (a SourceError) comes after the
// bytes before it, from a read that hands out none.
class PacedReplay : public MidiSource {
 public:
  // `ownTimes`: read as fast as it can be (unpaced), the replay tells the stream's own time of
  // each byte (Times()). The stream hands out runs of bytes of one time then.
  PacedReplay(std::unique_ptr<ReplayStream> stream, double speed, std::string description,
              bool ownTimes = false);

  std::size_t Read(std::span<std::uint8_t> out, MonoTime now) override;
  WakeHint NextWake(MonoTime now) override;
  bool Ended() const override { return !fault_ && !stream_->NextDue().has_value(); }
  bool Live() const override { return false; }
  void SetRunning(bool running, MonoTime now) override { clock_.SetRunning(running, now); }
  std::string Describe() const override { return description_; }
  const ByteTimes* Times() const override { return own_times_ ? &times_ : nullptr; }

 private:
  std::unique_ptr<ReplayStream> stream_;
  ReplayClock clock_;
  std::string description_;
  std::exception_ptr fault_;  // met after bytes that went out; thrown by the next read
  bool own_times_;
  ByteTimes times_;
};

}  // namespace varnelodium
