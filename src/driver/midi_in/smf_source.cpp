// A Standard MIDI File, replayed as the bytes a sequencer playing it would send.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "driver/midi_in/open_source.h"
#include "driver/midi_in/paced_replay.h"
#include "driver/midi_in/smf_reader.h"

namespace varnelodium {

namespace {

// MIDI files are small; one larger than this is not a song, and reading it whole would only
// waste memory.
constexpr off_t kLargestMidiFile = off_t{256} << 20;

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SourceError(path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size > kLargestMidiFile) {
    ::close(fd);
    throw SourceError(path + ": too large for a MIDI file (more than 256 MB)");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t count = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(fd);
      throw SourceError(path + ": read failed: " + std::strerror(error));
    }
    if (count == 0) break;  // the file shrank while being read
    got += static_cast<std::size_t>(count);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::unique_ptr<MidiSource> MakeSmfSource(const std::string& path, double speed) {
  TimedMessages messages;
  try {
    messages = ReadSmf(ReadWholeFile(path));
  } catch (const SmfError& error) {
    throw SourceError(path + ": " + error.what());
  }
  return std::make_unique<PacedReplay>(std::make_unique<MessageStream>(std::move(messages)), speed,
                                       "MIDI file " + path);
}

}  // namespace varnelodium
