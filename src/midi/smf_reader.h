// The reader of Standard MIDI Files: turns a file's tracks into the bytes a sequencer playing it
// would send down a MIDI cable, with the time each message is due. It streams: each track is read
// through a small window of its own and the tracks are merged by time as they are read, so that
// the memory it takes does not grow with the file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "core/types.h"
#include "midi/timed_messages.h"

namespace varnelodium {

// A file that is truncated or not a valid MIDI file. The message says where it went wrong, as in
// "track 2, byte 1234: ...", with byte offsets counted from the start of the file.
class SmfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the file's bytes come from: the file itself, or memory.
class SmfBytes {
 public:
  virtual ~SmfBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // Copies the bytes from `offset` on into `out`; fewer only at the end. Throws SmfError when
  // the bytes cannot be read.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

std::unique_ptr<SmfBytes> SmfBytesInMemory(std::span<const std::uint8_t> file);

// One message of the file as the reader hands it out: its first bytes (a status and its data
// bytes, or the F0 of a System Exclusive event), then `BodyLength` bytes of the file from
// `BodyOffset` (a System Exclusive event's data, an escape event's bytes).
struct SmfMessage {
  Duration Time{0};
  std::array<std::uint8_t, 3> Head{};
  std::size_t HeadLength = 0;
  std::uint64_t BodyOffset = 0;
  std::uint64_t BodyLength = 0;
};

// Reads formats 0 and 1 (all tracks merged by time, under one tempo map) and format 2 (each track
// a song of its own with its own tempo map, one after another). It yields every channel message
// with its own status byte, System Exclusive events as F0 and their data, escape events as the
// raw bytes they carry, the program's own sequencer-specific events (midi/smf_writer.h) as the
// bytes they keep, and no other meta event. Messages due at the same time keep the order of their
// tracks, and within a track the order of the file. The header, the chunks' layout and the events
// at the beginning of each track are checked when it is made; the others when the reader comes to
// them. Throws SmfError.
class SmfReader {
 public:
  explicit SmfReader(std::unique_ptr<SmfBytes> bytes);
  ~SmfReader();
  SmfReader(const SmfReader&) = delete;
  SmfReader& operator=(const SmfReader&) = delete;

  // The next message, or nothing at the end of the file. Throws SmfError.
  std::optional<SmfMessage> Next();
  // The time of the message Next returns, without taking it; nothing at the end.
  std::optional<Duration> NextTime();
  // Reads a message's body (or part of it) into `out`; fewer bytes only where the file ends.
  // Throws SmfError when none of them is there any more (the file has shrunk).
  std::size_t ReadBody(std::uint64_t offset, std::span<std::uint8_t> out);

 private:
  struct Track;
  struct Timeline;
  void CheckBeginnings();
  void Settle();
  void StartSong(std::size_t first, std::size_t end);
  bool Later(std::size_t a, std::size_t b) const;

  std::unique_ptr<SmfBytes> bytes_;
  std::vector<Track> tracks_;
  std::unique_ptr<Timeline> time_;
  std::vector<std::size_t> heap_;  // the tracks of the song playing, by their next event
  std::size_t next_song_ = 0;      // format 2: the track whose song comes next
  bool songs_ = false;             // format 2
  double song_start_ns_ = 0;
  std::optional<SmfMessage> ready_;
  std::optional<std::size_t> stale_;  // the track that has yet to read its next event
};

// The whole file's messages in memory: for tests and small files.
TimedMessages ReadSmf(std::span<const std::uint8_t> file);

}  // namespace varnelodium
