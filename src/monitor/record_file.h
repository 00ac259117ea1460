// The record of --record: every byte that arrives at MIDI In (less what --hide and --channel
// hide), kept in a file whose kind its name gives. A Standard MIDI File (.mid), the whole SysEx
// messages alone (.syx), or the raw bytes (any other name). What arrives is buffered as it comes
// and written out once a second while anything waits (sooner only when a second brings more than
// kRecordBufferLimit), and at the end; a .mid is a valid file at every instant, between the
// writes of a write-out too. A file that another program cuts short or puts another in the place
// of is noticed at the next write-out, and ends the record.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "driver/midi_in_tap.h"
#include "midi/filter.h"
#include "midi/parser.h"
#include "midi/smf_writer.h"
#include "monitor/sink_failure.h"

namespace varnelodium {

enum class RecordKind { MidiFile, SysEx, Raw };

// By the name's extension, in any case: .mid or .midi, .syx, anything else.
RecordKind RecordKindOf(std::string_view path);

// The file to record into exists and --force was not given.
class RecordFileExists : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr Duration kRecordWriteOutInterval = std::chrono::seconds(1);
// What arrives within a second is written out early once it reaches this much.
inline constexpr std::size_t kRecordBufferLimit = std::size_t{1} << 20;

class RecordFile : public MidiInTap {
 public:
  // Creates the file (with `force`, an existing one is emptied; without, RecordFileExists is
  // thrown) and starts the record's time at `start`. Any other failure ends the program with
  // its fixed text.
  void Open(const std::string& path, bool force, MonoTime start);
  bool IsOpen() const { return descriptor_ >= 0; }
  const std::string& Path() const { return path_; }

  // What is left out of the record: the messages that --hide and --channel hide.
  void SetFilter(const midi::Filter& filter) { filter_ = filter; }

  // Buffers the bytes; writes out what is pending once a second has passed since the last time,
  // or once it reaches kRecordBufferLimit. They are kept at `at` after the start when given (the
  // input's own time), else at `now`. Nothing happens once the file is closed.
  void Arrived(std::span<const std::uint8_t> bytes, MonoTime now,
               std::optional<Duration> at) override;
  void Arrived(std::span<const std::uint8_t> bytes, MonoTime now) {
    Arrived(bytes, now, std::nullopt);
  }
  // Writes out what is pending when a second has passed since the last write-out.
  void WriteOutIfDue(MonoTime now);
  // When the next write-out is due; empty while nothing is pending.
  std::optional<MonoTime> NextWriteOut() const;

  // Writes out everything, the end of the record at `now`, stores it on the disk and closes it;
  // does nothing when the file is not open. The failure, if any, is returned, and the file is
  // closed either way.
  [[nodiscard]] SinkFailure StoreAndClose(MonoTime now);

  // What the file holds: "recorded 12,345 messages, 2 SysEx, 00:03:12 to capture.mid", then in
  // brackets how many of them a .mid keeps in events of the program's own, and "stopped early"
  // after a failure; empty when nothing was opened.
  std::string Summary() const;

  std::uint64_t Messages() const { return stored_.Messages; }
  std::uint64_t SysExMessages() const { return stored_.SysEx; }

  // For tests: `each` is called after every write to the file, so that the file can be looked at
  // between the steps of a write-out.
  void WatchWrites(std::function<void()> each) { watch_ = std::move(each); }
  // For tests: the most bytes a .mid's track may hold (kSmfLongestTrack unless set).
  void LimitTrackLength(std::uint64_t bytes) { track_limit_ = bytes; }

 private:
  struct Chunk {
    std::size_t End;  // one past its last byte in pending_
    MonoTime Time;
  };
  // Messages counted: in the file, or in the write-out under way.
  struct Tally {
    std::uint64_t Messages = 0;
    std::uint64_t SysEx = 0;
    std::uint64_t Own = 0;  // of a .mid, in events of the program's own
    void Count(const midi::Message& message, bool own);
  };

  // Encodes what is pending into out_ and writes it; `last`: the end of the record at `now`.
  // Returns 0, the error number of the write that failed, or one of the record's own faults.
  int WriteOut(MonoTime now, bool last);
  void Encode(std::span<const std::uint8_t> bytes, std::uint64_t tick);
  void TakeSysEx(const midi::Message& message);
  int WriteMidiFile(std::uint64_t endTick, bool last);
  // `last`: the end of the record.
  int Append(bool last);
  // 0 while the file is as the last write-out left it; else the record's fault.
  int CheckUnchanged();
  // Writes all of `data` at `offset`; 0 or the error number, and how much was written.
  int WriteAt(std::span<const std::uint8_t> data, std::uint64_t offset,
              std::size_t* written = nullptr);
  void Abandon(bool failed);
  SinkFailure FailureOf(std::string_view action, int error) const;
  [[noreturn]] void Fail(std::string_view action, int error);

  std::string path_;
  RecordKind kind_ = RecordKind::Raw;
  int descriptor_ = -1;
  bool opened_ = false;
  bool regular_ = false;  // a regular file, not a device
  bool stopped_early_ = false;
  midi::Filter filter_;
  MonoTime start_{};
  MonoTime end_{};
  MonoTime due_{};
  MonoTime last_arrival_{};
  // What has arrived since the last write-out, with the time of each read.
  std::vector<std::uint8_t> pending_;
  std::vector<Chunk> chunks_;
  // The bytes of the next write-out.
  std::vector<std::uint8_t> out_;
  // Where the next bytes go: the end of the file, or for a .mid the start of its end-of-track.
  std::uint64_t file_end_ = 0;
  // How long the file is after the last write-out, and how long another program made it.
  std::uint64_t size_ = 0;
  std::uint64_t found_size_ = 0;
  // A .syx: a SysEx delivered in pieces that has not ended yet, and where in the file it begins.
  // Its pieces go to the file as they come and are cut off again when the SysEx is.
  bool sysex_open_ = false;
  bool cut_open_sysex_ = false;
  std::uint64_t sysex_begin_ = 0;
  midi::Parser parser_;
  // A raw file: the parser that counts the messages of the bytes written.
  midi::Parser count_parser_;
  midi::SmfTrackWriter track_;
  Tally stored_;
  Tally pending_tally_;
  std::function<void()> watch_;
  std::uint64_t track_limit_ = midi::kSmfLongestTrack;
};

}  // namespace varnelodium
