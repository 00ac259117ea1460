// libFuzzer target for the MIDI file reader: any input must give either messages or an SmfError,
// never a crash, a hang or an allocation out of proportion to the input. The same input is then
// replayed as a file, as --midi-in replays one: streamed from the file and taken in pieces of
// varying sizes, it must give exactly the bytes of the reader in memory, and where that reader
// met a fault, that fault once, with the file's name, after every byte before it. So must the
// input as the rest of a track after a meta event of 64 KiB, where nothing of it is checked when
// the file is opened and every fault in it is met while the file plays.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/midi_in/open_source.h"
#include "midi/smf_reader.h"

namespace {

using varnelodium::SmfError;

// What the reader in memory makes of a file: the bytes of its messages in order, and the fault
// it met, if any.
struct Reading {
  std::vector<std::uint8_t> Bytes;
  std::optional<std::string> Fault;
};

Reading ReadInMemory(const std::uint8_t* data, std::size_t size) {
  Reading reading;
  try {
    const varnelodium::TimedMessages messages = varnelodium::ReadSmf({data, size});
    // Every message has bytes, the bytes are accounted for, and times never decrease.
    std::size_t end = 0;
    varnelodium::Duration last{0};
    for (const auto& message : messages.Messages) {
      if (message.End <= end || message.Time < last) std::abort();
      end = message.End;
      last = message.Time;
    }
    if (end != messages.Bytes.size()) std::abort();
    reading.Bytes = messages.Bytes;
  } catch (const SmfError& error) {
    reading.Fault = error.what();
    // The messages before the fault, one by one, as the replay hands them out.
    try {
      varnelodium::SmfReader reader(varnelodium::SmfBytesInMemory({data, size}));
      while (const std::optional<varnelodium::SmfMessage> message = reader.Next()) {
        reading.Bytes.insert(reading.Bytes.end(), message->Head.begin(),
                             message->Head.begin() + message->HeadLength);
        const std::size_t head = reading.Bytes.size();
        reading.Bytes.resize(head + message->BodyLength);
        reader.ReadBody(message->BodyOffset, std::span(reading.Bytes).subspan(head));
      }
    } catch (const SmfError&) {
    }
  }
  return reading;
}

// The file the replay reads: one in memory, written anew for each input.
const std::string& ReplayedFile(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("smf_reader_fuzz.mid", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return path;
}

// The replay of the file as fast as it can go, read in pieces of 1 to 2048 bytes drawn from the
// input's size, so that the pieces fall across the messages differently from input to input.
Reading Replay(const std::string& path, std::size_t size) {
  Reading reading;
  std::unique_ptr<varnelodium::MidiSource> source;
  try {
    source = varnelodium::MakeSmfSource(path, 0);
  } catch (const varnelodium::SourceError& error) {
    reading.Fault = error.what();
    return reading;
  }
  const varnelodium::MonoTime now{};
  source->SetRunning(true, now);
  std::uint64_t state = size * 0x9E3779B97F4A7C15u + 1;
  std::vector<std::uint8_t> piece(2048);
  try {
    for (;;) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      const std::size_t wanted = 1 + static_cast<std::size_t>(state >> 53);
      const std::size_t got = source->Read(std::span(piece).first(wanted), now);
      if (got == 0) break;
      reading.Bytes.insert(reading.Bytes.end(), piece.begin(), piece.begin() + got);
    }
  } catch (const varnelodium::SourceError& error) {
    reading.Fault = error.what();
    // Reported once: the replay has ended after it.
    if (source->Read(piece, now) != 0 || !source->Ended()) std::abort();
  }
  if (!reading.Fault && !source->Ended()) std::abort();
  return reading;
}

// The file read in memory and replayed give the same.
void Compare(const std::uint8_t* data, std::size_t size) {
  const Reading memory = ReadInMemory(data, size);
  const std::string& path = ReplayedFile(data, size);
  const Reading replay = Replay(path, size);
  if (replay.Bytes != memory.Bytes) std::abort();
  if (memory.Fault.has_value() != replay.Fault.has_value()) std::abort();
  if (memory.Fault && *replay.Fault != path + ": " + *memory.Fault) std::abort();
}

// A file of format 0 whose one track begins with a text event of 64 KiB, which is passed over
// unread, and goes on with `data`.
std::vector<std::uint8_t> AfterWhatIsChecked(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kText = 65536;
  const std::uint32_t length = 6 + kText + static_cast<std::uint32_t>(size);
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0,  0,   0,   6,   0,
                                    0,   0,   1,   0,   96, 'M', 'T', 'r', 'k'};
  for (int shift = 24; shift >= 0; shift -= 8) {
    file.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  file.insert(file.end(), {0x00, 0xFF, 0x01, 0x84, 0x80, 0x00});  // delta 0, text, 65536 bytes
  file.resize(file.size() + kText, ' ');
  file.insert(file.end(), data, data + size);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Compare(data, size);
  const std::vector<std::uint8_t> late = AfterWhatIsChecked(data, size);
  Compare(late.data(), late.size());
  return 0;
}
