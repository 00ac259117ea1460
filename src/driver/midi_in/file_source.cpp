// Any other regular file: its bytes as they stand, paced at the rate of a MIDI cable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "driver/midi_in/byte_buffer.h"
#include "driver/midi_in/open_source.h"
#include "driver/midi_in/paced_replay.h"

namespace varnelodium {

namespace {

// 31250 baud, ten bits a byte: 3125 bytes a second, one every 320 microseconds. A byte is due
// when its last bit has arrived.
constexpr Duration kByteTime = std::chrono::microseconds(320);
// Read in large chunks, so that an unpaced replay of a large file costs few system calls.
constexpr std::size_t kChunk = std::size_t{1} << 20;

class RawFileStream : public ReplayStream {
 public:
  // `size`: the file's size when it was opened, which the buffer is made for (one byte more, so
  // that reading it all leaves the buffer's room unfilled and the buffer does not grow).
  RawFileStream(int fd, std::string path, std::uint64_t size)
      : fd_(fd),
        path_(std::move(path)),
        buffer_(kChunk, static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk) + 1)) {
    try {
      Refill();
    } catch (...) {
      ::close(fd_);
      throw;
    }
  }
  ~RawFileStream() override { ::close(fd_); }
  RawFileStream(const RawFileStream&) = delete;
  RawFileStream& operator=(const RawFileStream&) = delete;

  std::span<const std::uint8_t> DueBy(Duration by) override {
    const std::uint64_t due = static_cast<std::uint64_t>(by / kByteTime);
    if (due <= taken_) return {};
    const std::span<const std::uint8_t> data = buffer_.Data();
    return data.first(std::min<std::uint64_t>(data.size(), due - taken_));
  }

  void Consume(std::size_t count) override {
    count = std::min(count, buffer_.Size());
    buffer_.Consume(count);
    taken_ += count;
    if (buffer_.Empty()) Refill();
  }

  std::optional<Duration> NextDue() const override {
    if (buffer_.Empty()) return std::nullopt;
    return kByteTime * static_cast<Duration::rep>(taken_ + 1);
  }

 private:
  void Refill() {
    while (!at_end_ && buffer_.Empty()) {
      const std::span<std::uint8_t> room = buffer_.Room();
      const ssize_t count = ::read(fd_, room.data(), room.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        // Given up: the error ends the program, and later reads find the file at its end.
        at_end_ = true;
        throw SourceError(path_ + ": read failed: " + std::strerror(errno));
      }
      if (count == 0) at_end_ = true;
      buffer_.Commit(static_cast<std::size_t>(count));
    }
  }

  int fd_;
  std::string path_;
  ByteBuffer buffer_;
  std::uint64_t taken_ = 0;  // bytes handed out so far
  bool at_end_ = false;
};

// What the start-up line says of the pace: unpaced under --dump without --speed, else the wire
// rate scaled by the speed.
std::string PaceText(double speed) {
  if (speed <= 0) return "raw bytes, read as fast as they can be";
  if (speed == 1) return "raw bytes at the MIDI rate";
  std::ostringstream factor;
  factor << speed;
  return "raw bytes at " + factor.str() + " times the MIDI rate";
}

}  // namespace

std::unique_ptr<MidiSource> MakeFileSource(const std::string& path, double speed) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SourceError(path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    throw SourceError(path + ": " + std::strerror(error));
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<PacedReplay>(
      std::make_unique<RawFileStream>(fd, path, static_cast<std::uint64_t>(info.st_size)), speed,
      "file " + path + " (" + PaceText(speed) + ")");
}

}  // namespace varnelodium
