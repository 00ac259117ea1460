// The record of --record: every byte that arrives at MIDI In, kept in a file whose kind its name
// gives. A Standard MIDI File (.mid), the SysEx messages alone (.syx), or the raw bytes (any other
// name). What arrives is buffered as it comes and written out once a second while anything
// waits (sooner only when a second brings more than kRecordBufferLimit), and at the end; a .mid is
// a valid file after each write-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "driver/midi_in_tap.h"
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

  // Buffers the bytes; writes out what is pending once a second has passed since the last time,
  // or once it reaches kRecordBufferLimit.
  // Nothing happens once the file is closed.
  void Arrived(std::span<const std::uint8_t> bytes, MonoTime now) override;
  // Writes out what is pending when a second has passed since the last write-out.
  void WriteOutIfDue(MonoTime now);
  // When the next write-out is due; empty while nothing is pending.
  std::optional<MonoTime> NextWriteOut() const;

  // Writes out everything, the end of the record at `now`, stores it on the disk and closes it;
  // does nothing when the file is not open. The failure, if any, is returned, and the file is
  // closed either way.
  [[nodiscard]] SinkFailure StoreAndClose(MonoTime now);

  // "recorded 12,345 messages, 2 SysEx, 00:03:12 to capture.mid"; empty when nothing was opened.
  std::string Summary() const;

  std::uint64_t Messages() const { return messages_; }
  std::uint64_t SysExMessages() const { return sys_ex_; }

 private:
  struct Chunk {
    std::size_t End;  // one past its last byte in pending_
    MonoTime Time;
  };

  // Encodes what is pending into out_ and writes it; `last`: the end of the record at `now`.
  // Returns 0 or the error number of the write that failed.
  int WriteOut(MonoTime now, bool last);
  void Encode(std::span<const std::uint8_t> bytes, std::uint64_t tick);
  int WriteMidiFile(std::uint64_t endTick, bool last);
  int Append();
  void Abandon();
  [[noreturn]] void Fail(std::string_view action, int error);

  std::string path_;
  RecordKind kind_ = RecordKind::Raw;
  int descriptor_ = -1;
  bool opened_ = false;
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
  midi::Parser parser_;
  midi::SmfTrackWriter track_;
  std::uint64_t messages_ = 0;
  std::uint64_t sys_ex_ = 0;
};

}  // namespace varnelodium
