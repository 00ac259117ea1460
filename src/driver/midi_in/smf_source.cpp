// A Standard MIDI File, replayed as the bytes a sequencer playing it would send. The file is
// streamed: it is read as it plays, never held whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/midi_in/open_source.h"
#include "driver/midi_in/paced_replay.h"
#include "midi/smf_reader.h"

namespace varnelodium {

namespace {

// The bytes handed out at once: many messages of an unpaced replay, or a piece of a long System
// Exclusive message. The run's room starts small and doubles up to that each time a run fills it,
// so that a short file or a slow replay keeps a small one.
constexpr std::size_t kRunBytes = std::size_t{64} << 10;
constexpr std::size_t kFirstRunBytes = 256;

class FileBytes : public SmfBytes {
 public:
  explicit FileBytes(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw SourceError(path + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      const int error = errno;
      ::close(fd_);
      throw SourceError(path + ": " + std::strerror(error));
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
  }
  ~FileBytes() override { ::close(fd_); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t count =
          ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) throw SmfError(std::string("read failed: ") + std::strerror(errno));
      if (count == 0) break;  // the file shrank while being read
      got += static_cast<std::size_t>(count);
    }
    return got;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The reader's messages as runs of due bytes. A malformed part found on the way ends the replay
// there: the bytes before it are handed out, then the error names the file and the place.
class SmfStream : public ReplayStream {
 public:
  // Reads ahead to the first message; the reader has checked the header and the chunks.
  // `runsOfOneTime`: a run holds messages of one time, so that each byte's time is the run's.
  SmfStream(std::unique_ptr<SmfReader> reader, std::string path, bool runsOfOneTime)
      : reader_(std::move(reader)),
        path_(std::move(path)),
        runs_of_one_time_(runsOfOneTime),
        out_(kFirstRunBytes) {
    Guarded([&] { next_time_ = reader_->NextTime(); });
  }

  std::span<const std::uint8_t> DueBy(Duration by) override {
    if (begin_ == end_) {
      begin_ = end_ = 0;
      if (!error_) Guarded([&] { Fill(by); });
      if (end_ == out_.size() && out_.size() < kRunBytes) out_.resize(out_.size() * 2);
      // Once the bytes before it are out, the fault is reported once; the stream has ended then.
      if (begin_ == end_ && error_) throw SourceError(*std::exchange(error_, std::nullopt));
    }
    return std::span<const std::uint8_t>(out_).subspan(begin_, end_ - begin_);
  }

  void Consume(std::size_t count) override { begin_ += std::min(count, end_ - begin_); }

  std::optional<Duration> NextDue() const override {
    if (begin_ < end_) return run_time_;
    if (current_) return current_->Time;
    if (error_) return Duration(0);  // due at once, so that the error comes
    return next_time_;
  }

 private:
  template <class Step>
  void Guarded(Step step) {
    try {
      step();
    } catch (const SmfError& error) {
      error_ = path_ + ": " + error.what();
      current_.reset();
      next_time_.reset();
    }
  }

  // Copies the messages due by `by` into the run, as many as fit.
  void Fill(Duration by) {
    bool first = true;
    while (end_ < out_.size()) {
      if (!current_) {
        if (!next_time_ || *next_time_ > by) break;
        current_ = reader_->Next();
        head_ = 0;
        body_ = 0;
      }
      if (runs_of_one_time_ && !first && current_->Time != run_time_) break;
      if (first) run_time_ = current_->Time;
      first = false;
      const SmfMessage& message = *current_;
      while (head_ < message.HeadLength && end_ < out_.size()) out_[end_++] = message.Head[head_++];
      if (body_ < message.BodyLength && end_ < out_.size()) {
        const std::size_t room =
            std::min<std::uint64_t>(out_.size() - end_, message.BodyLength - body_);
        const std::size_t got =
            reader_->ReadBody(message.BodyOffset + body_, std::span(out_).subspan(end_, room));
        end_ += got;
        body_ += got;
      }
      if (head_ < message.HeadLength || body_ < message.BodyLength) continue;
      current_.reset();
      next_time_ = reader_->NextTime();
    }
  }

  std::unique_ptr<SmfReader> reader_;
  std::string path_;
  bool runs_of_one_time_;
  std::vector<std::uint8_t> out_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  Duration run_time_{0};               // the time of the run's messages
  std::optional<SmfMessage> current_;  // the message being copied into the run
  std::size_t head_ = 0;               // of it, the bytes copied so far
  std::uint64_t body_ = 0;
  std::optional<Duration> next_time_;  // the reader's next message
  std::optional<std::string> error_;   // the fault that ends the replay
};

}  // namespace

std::unique_ptr<MidiSource> MakeSmfSource(const std::string& path, double speed, bool ownTimes) {
  std::unique_ptr<SmfStream> stream;
  try {
    auto reader = std::make_unique<SmfReader>(std::make_unique<FileBytes>(path));
    stream = std::make_unique<SmfStream>(std::move(reader), path, ownTimes);
  } catch (const SmfError& error) {
    throw SourceError(path + ": " + error.what());
  }
  return std::make_unique<PacedReplay>(std::move(stream), speed, "MIDI file " + path, ownTimes);
}

}  // namespace varnelodium
