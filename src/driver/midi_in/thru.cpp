#include "driver/midi_in/thru.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>

#include "core/file_open.h"
#include "core/safe_text.h"
#include "driver/midi_in/alsa_raw_ports.h"
#include "driver/midi_in/input_kinds.h"
#include "driver/midi_in/open_failure.h"
#include "driver/midi_in/open_source.h"
#include "driver/midi_in/raw_port_name.h"
#include "driver/midi_in/raw_thru.h"
#include "driver/midi_in/sequencer_client.h"
#include "driver/midi_in/serial_port.h"

namespace varnelodium {

namespace {

// The longest SysEx piece the sequencer's encoder makes into one event.
constexpr std::size_t kEncoderBuffer = 4096;

std::string ThruFailure(const std::string& value, const std::string& why) {
  return "MIDI thru " + value + ": " + why;
}

constexpr const char* kPortKinds =
    "give hw:CARD,DEVICE, CLIENT:PORT, a sequencer port's name, a device node or a FIFO; amidi -l "
    "and aconnect -o show the ports that take MIDI";

std::string NoSuchFile(const std::string& value) {
  return ThruFailure(value, std::strerror(ENOENT) + std::string(" (") + kPortKinds + ")");
}

// Whether the last part of `path` is a symbolic link, which the open did not follow.
// Whether sequencer client `client` is one that this process made as the program's (its
// input's): of the program's name, and of this process.
bool OfThisProcess(snd_seq_t* seq, int client) {
  snd_seq_client_info_t* info = nullptr;
  snd_seq_client_info_alloca(&info);
  return snd_seq_get_any_client_info(seq, client, info) >= 0 &&
         std::string_view(snd_seq_client_info_get_name(info)) == kSequencerClientName &&
         snd_seq_client_info_get_pid(info) == ::getpid();
}

std::string OwnInput(const std::string& value, const std::string& port) {
  return "MIDI thru " + value + " is this program's own MIDI input (" + port +
         "), so what it passes on would come back without end; give --thru another port";
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// What to say when `path` could not be opened with `error`, in the words of a MIDI input's.
std::string FileOpenFailure(const std::string& path, int error) {
  struct stat info {};
  if (error == ENOENT) return NoSuchFile(path);
  if (error == EISDIR) return ThruFailure(path, "is a directory");
  if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
    return ThruFailure(path, "is a socket; give a device node, FIFO or MIDI port");
  }
  if (error == EACCES && IsLink(path)) {
    return ThruFailure(path,
                       "permission denied: it is a symbolic link that belongs neither to you nor "
                       "to the owner of its directory, and such a link is not followed; give "
                       "the port's own path");
  }
  return PortOpenFailure("MIDI thru", path, error,
                         "audio for MIDI devices, dialout for serial ports",
                         "through the sequencer with --thru CLIENT:PORT", std::strerror(error));
}

// A FIFO, device node or terminal. A terminal (a serial port) is set up as a serial input is:
// raw bytes at the rate of --baud, its own settings put back when it is closed. What the port has
// no room for is dropped, and the stream goes on from the beginning of a message
// (thru_restart.h), so that the receiver never pairs the ends of two.
class FileThru final : public ThruOutput {
 public:
  FileThru(const std::string& path, int baud) : path_(path) {
    struct stat info {};
    // A FIFO is held open for reading too, so that it opens, and stays usable, without a reader.
    const bool fifo = ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    fd_ = OpenWithoutForeignLinks(path,
                                  (fifo ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw SourceError(FileOpenFailure(path, errno));
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      Close();
      throw SourceError(ThruFailure(
          path,
          "is a regular file; --thru passes MIDI on to a port, and --record keeps it in a "
          "file"));
    }
    if (::isatty(fd_) == 0) return;
    // Raw mode and MIDI bytes would leave the program's own terminal unreadable.
    if (IsTheScreensTerminal(path)) {
      Close();
      throw SourceError("MIDI thru " + path +
                        " is the terminal the program runs on; give another port");
    }
    termios saved{};
    if (::tcgetattr(fd_, &saved) == 0) saved_tty_ = saved;
    try {
      ConfigureSerialPort(fd_, baud, path, "MIDI thru");
    } catch (...) {
      Close();
      throw;
    }
    description_ = path + " at " + std::to_string(baud) + " baud";
  }
  ~FileThru() override { Close(); }
  FileThru(const FileThru&) = delete;
  FileThru& operator=(const FileThru&) = delete;

  void Send(std::span<const std::uint8_t> bytes) override {
    bytes = restart_.Admit(bytes, false, dropped_);
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        dropped_ += bytes.size();
        restart_.Restart();
        return;
      }
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
  }
  std::string Describe() const override { return description_.empty() ? path_ : description_; }

 private:
  void Close() {
    if (fd_ < 0) return;
    if (saved_tty_) ::tcsetattr(fd_, TCSANOW, &*saved_tty_);
    saved_tty_.reset();
    ::close(fd_);
    fd_ = -1;
  }

  std::string path_;
  std::string description_;
  int fd_ = -1;
  std::optional<termios> saved_tty_;
  ThruRestart restart_;
};

class AlsaRawOutput final : public RawOutputPort {
 public:
  explicit AlsaRawOutput(snd_rawmidi_t* output) : output_(output) {}
  ~AlsaRawOutput() override { snd_rawmidi_close(output_); }
  AlsaRawOutput(const AlsaRawOutput&) = delete;
  AlsaRawOutput& operator=(const AlsaRawOutput&) = delete;

  long Write(std::span<const std::uint8_t> bytes) override {
    return static_cast<long>(snd_rawmidi_write(output_, bytes.data(), bytes.size()));
  }
  int Descriptor() const override {
    pollfd entry{};
    return snd_rawmidi_poll_descriptors(output_, &entry, 1) == 1 ? entry.fd : -1;
  }
  // A disconnected card's port polls as an error.
  bool Gone() override {
    pollfd entry{};
    if (snd_rawmidi_poll_descriptors(output_, &entry, 1) != 1) return false;
    entry.events = 0;
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  // The number of the card the port is on.
  int Card() const {
    snd_rawmidi_info_t* info = nullptr;
    snd_rawmidi_info_alloca(&info);
    if (snd_rawmidi_info(output_, info) < 0) return -1;
    return snd_rawmidi_info_get_card(info);
  }

 private:
  snd_rawmidi_t* output_;
};

// Opens the raw output `name` names, or gives null and the negative error code.
std::unique_ptr<AlsaRawOutput> OpenRawOutput(const RawPortName& name, int& error) {
  snd_rawmidi_t* output = nullptr;
  error = snd_rawmidi_open(nullptr, &output, name.Text().c_str(), SND_RAWMIDI_NONBLOCK);
  if (error < 0) return nullptr;
  return std::make_unique<AlsaRawOutput>(output);
}

class AlsaRawOutputCards final : public RawOutputCards {
 public:
  explicit AlsaRawOutputCards(RawPortName name) : name_(std::move(name)) {}
  std::vector<SoundCard> Cards() override { return FindSoundCards(); }
  std::unique_ptr<RawOutputPort> Open(int number) override {
    RawPortName again = name_;
    again.Card = std::to_string(number);
    int error = 0;
    return OpenRawOutput(again, error);
  }

 private:
  RawPortName name_;
};

std::unique_ptr<ThruOutput> OpenRawThru(const std::string& value) {
  const std::optional<RawPortName> name = ParseRawPortName(value);
  if (!name) {
    throw SourceError(ThruFailure(value,
                                  "not a raw MIDI port name; write hw:CARD,DEVICE or "
                                  "hw:CARD,DEVICE,SUBDEVICE (amidi -l shows the ports)"));
  }
  SilenceAlsaErrors();
  const std::optional<RawPort> port = FindAlsaRawPort(*name);
  if (!port) {
    throw SourceError(
        ThruFailure(value, "no such raw MIDI port on this machine (amidi -l shows the ports)"));
  }
  if (!port->Output) {
    throw SourceError("MIDI thru " + value + " (" + port->Name +
                      ") is an input port; give one with an output direction (amidi -l shows "
                      "the direction of each)");
  }
  int error = 0;
  std::unique_ptr<AlsaRawOutput> output = OpenRawOutput(*name, error);
  if (!output) {
    throw SourceError(PortOpenFailure("MIDI thru", value, -error, "audio",
                                      "through the sequencer with --thru CLIENT:PORT",
                                      snd_strerror(error)));
  }
  const int number = output->Card();
  SoundCard card = FindSoundCard(number).value_or(
      SoundCard{.Number = number, .Id = {}, .Name = AlsaCardName(number), .LongName = {}});
  return std::make_unique<RawThru>(value, std::move(card), std::move(output),
                                   std::make_unique<AlsaRawOutputCards>(*name));
}

// A sequencer port that the program sends to. When it goes away (a USB synthesizer unplugged),
// the System client's announcements say so, and the port is connected to again when a port of a
// client of the same name appears, as the sequencer input does; the stream starts there again at
// the beginning of a message (thru_restart.h). The announcements are read as bytes are sent, and
// while the port is away every half second.
class SequencerThru final : public ThruOutput {
 public:
  // `name` is the port's name or address; what cannot be done is thrown as a SourceError that
  // the caller gives the port's value in front of, a ThruLoopError with the port's address where
  // it belongs to this process (its own input).
  explicit SequencerThru(const std::string& name) {
    SilenceAlsaErrors();
    snd_seq_t* seq = nullptr;
    int result = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (result < 0) {
      throw SourceError(
          SequencerOpenFailure(result, "give --thru a raw MIDI port, device node or FIFO"));
    }
    sequencer_.reset(seq);
    snd_seq_set_client_name(seq, kSequencerClientName);
    // Writable by this client alone (no subscription), for the announcements.
    port_ = snd_seq_create_simple_port(
        seq, "Varnelodium thru",
        SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port_ < 0) throw SourceError(snd_strerror(port_));
    target_ = ChooseSequencerPort(name, ListSequencerPorts(seq), snd_seq_client_id(seq),
                                  SequencerPortUse::Write);
    if (OfThisProcess(seq, target_.Client)) throw ThruLoopError("seq:" + target_.Address());
    result = snd_seq_connect_to(seq, port_, target_.Client, target_.Port);
    if (result < 0) throw SourceError(snd_strerror(result));
    snd_seq_connect_from(seq, port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    if (snd_midi_event_new(kEncoderBuffer, &encoder_) < 0) {
      throw SourceError("no memory for the event encoder");
    }
    description_ = "seq:" + target_.Address();
    pollfd entry{};
    if (snd_seq_poll_descriptors(seq, &entry, 1, POLLIN) == 1) descriptor_ = entry.fd;
  }
  ~SequencerThru() override {
    if (encoder_ != nullptr) snd_midi_event_free(encoder_);
  }
  SequencerThru(const SequencerThru&) = delete;
  SequencerThru& operator=(const SequencerThru&) = delete;

  void Send(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return;
    Watch();
    bytes = restart_.Admit(bytes, gone_, dropped_);
    for (const std::uint8_t byte : bytes) {
      snd_seq_event_t event;
      snd_seq_ev_clear(&event);
      if (snd_midi_event_encode_byte(encoder_, byte, &event) != 1) continue;
      snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
      snd_seq_ev_set_subs(&event);
      snd_seq_ev_set_direct(&event);
      if (snd_seq_event_output_direct(sequencer_.get(), &event) < 0) ++dropped_;
    }
  }
  std::string Describe() const override { return description_; }

  void Service(MonoTime now) override {
    now_ = now;
    if (!gone_ || now < look_at_) return;
    look_at_ = now + kCardLookInterval;
    Watch();
  }
  std::optional<MonoTime> Due() const override {
    if (!gone_) return std::nullopt;
    return look_at_;
  }
  std::string TakeNotice() override {
    if (notices_.empty()) return {};
    std::string notice = std::move(notices_.front());
    notices_.pop_front();
    return notice;
  }
  int WatchDescriptor() const override { return descriptor_; }
  bool WatchReadable() const override { return true; }
  void Wake(MonoTime now) override {
    now_ = now;
    Watch();
  }

 private:
  // Reads the announcements that have come.
  void Watch() {
    for (;;) {
      snd_seq_event_t* event = nullptr;
      const int result = snd_seq_event_input(sequencer_.get(), &event);
      if (result == -ENOSPC) continue;
      if (result < 0 || event == nullptr) return;
      if (event->source.client != SND_SEQ_CLIENT_SYSTEM) continue;
      if (!gone_ && AnnouncesGone(*event, target_)) {
        gone_ = true;
        look_at_ = now_ + kCardLookInterval;
        notices_.push_back("MIDI thru " + Shown() + " unplugged; waiting for it to come back");
      } else if (gone_ && event->type == SND_SEQ_EVENT_PORT_START) {
        Reconnect(event->data.addr);
      }
    }
  }

  // A port that has appeared while the one sent to is gone: connected to when it is that port
  // come back and can be written to.
  void Reconnect(const snd_seq_addr_t& addr) {
    constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    for (const SequencerPort& port : ListSequencerPorts(sequencer_.get())) {
      if (port.Client != addr.client || port.Port != addr.port) continue;
      if (!SamePortBack(port, target_) || (port.Capability & kWritable) != kWritable) return;
      if (snd_seq_connect_to(sequencer_.get(), port_, port.Client, port.Port) < 0) return;
      target_ = port;
      gone_ = false;
      restart_.Restart();
      snd_midi_event_reset_encode(encoder_);
      notices_.push_back("MIDI thru " + Shown() + " is back");
      return;
    }
  }

  std::string Shown() const {
    return "seq:" + target_.Address() + " " + TerminalSafe(target_.ClientName);
  }

  std::string description_;
  SequencerHandle sequencer_;
  int port_ = -1;
  snd_midi_event_t* encoder_ = nullptr;
  SequencerPort target_;
  int descriptor_ = -1;
  bool gone_ = false;
  ThruRestart restart_;
  MonoTime now_{};
  MonoTime look_at_{};
  std::deque<std::string> notices_;
};

// The input, and the descriptors of the thru ports that tell when a port has gone or come back,
// are waited on together through an epoll set, where a port has such a descriptor.
class ThruSource final : public MidiSource {
 public:
  ThruSource(std::unique_ptr<MidiSource> input, std::shared_ptr<ThruPorts> ports)
      : input_(std::move(input)), ports_(std::move(ports)) {
    const auto& outputs = ports_->Outputs();
    const bool watched = std::any_of(outputs.begin(), outputs.end(), [](const auto& output) {
      return output->WatchDescriptor() >= 0;
    });
    if (watched) epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    registered_.assign(outputs.size(), -1);
    // A merge hands over each input's bytes as they arrived, without its own.
    passes_itself_ = input_->PassOnArrivals(
        [ports = ports_](std::span<const std::uint8_t> bytes) { ports->Send(bytes); });
  }
  ~ThruSource() override {
    if (epoll_ >= 0) ::close(epoll_);
  }
  ThruSource(const ThruSource&) = delete;
  ThruSource& operator=(const ThruSource&) = delete;

  std::size_t Read(std::span<std::uint8_t> out, MonoTime now) override {
    TakeWakes(now);
    ports_->Service(now);
    const std::size_t count = input_->Read(out, now);
    if (count > 0 && !passes_itself_) ports_->Send(out.first(count));
    return count;
  }
  WakeHint NextWake(MonoTime now) override {
    TakeWakes(now);
    ports_->Service(now);
    WakeHint hint = input_->NextWake(now);
    const std::optional<MonoTime> due = ports_->Due();
    if (due && (!hint.Due || *due < *hint.Due)) hint.Due = due;
    if (epoll_ < 0) return hint;
    Register(input_descriptor_, hint.Descriptor, EPOLLIN, kInput);
    const auto& outputs = ports_->Outputs();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      Register(registered_[i], outputs[i]->WatchDescriptor(),
               outputs[i]->WatchReadable() ? EPOLLIN : 0U, i);
    }
    hint.Descriptor = epoll_;
    return hint;
  }
  bool Ended() const override { return input_->Ended(); }
  bool Live() const override { return input_->Live(); }
  void SetRunning(bool running, MonoTime now) override { input_->SetRunning(running, now); }
  std::uint64_t Lost() const override { return input_->Lost(); }
  std::string Describe() const override {
    return input_->Describe() + ", thru to" + ports_->Describe();
  }
  std::string TakeNotice() override {
    std::string notice = input_->TakeNotice();
    return notice.empty() ? ports_->TakeNotice() : notice;
  }
  std::string SourceTag() const override { return input_->SourceTag(); }
  const SourceTags* Sources() const override { return input_->Sources(); }
  const ByteTimes* Times() const override { return input_->Times(); }

 private:
  static constexpr std::uint64_t kInput = ~std::uint64_t{0};

  // Wakes the ports whose descriptors have signalled.
  void TakeWakes(MonoTime now) {
    if (epoll_ < 0) return;
    epoll_event events[8];
    const int count = ::epoll_wait(epoll_, events, 8, 0);
    const auto& outputs = ports_->Outputs();
    for (int k = 0; k < count; ++k) {
      const std::uint64_t which = events[k].data.u64;
      if (which < outputs.size()) outputs[which]->Wake(now);
    }
  }

  // Keeps the set's entry for one descriptor current; a port closed meanwhile left the set.
  void Register(int& registered, int descriptor, std::uint32_t events, std::uint64_t which) {
    if (descriptor == registered) return;
    if (registered >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, registered, nullptr);
    registered = -1;
    epoll_event event{};
    event.events = events;
    event.data.u64 = which;
    if (descriptor >= 0 && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event) == 0)
      registered = descriptor;
  }

  std::unique_ptr<MidiSource> input_;
  std::shared_ptr<ThruPorts> ports_;
  int epoll_ = -1;
  int input_descriptor_ = -1;
  std::vector<int> registered_;  // each port's descriptor in the set, or -1
  bool passes_itself_ = false;   // the input hands what arrived to the ports itself
};

}  // namespace

std::unique_ptr<ThruOutput> OpenThruOutput(const std::string& value, int baud) {
  if (LooksLikeRawPortName(value)) return OpenRawThru(value);
  if (value.starts_with("seq:")) {
    try {
      return std::make_unique<SequencerThru>(value.substr(4));
    } catch (const ThruLoopError& error) {
      throw ThruLoopError(OwnInput(value, error.what()));
    } catch (const SourceError& error) {
      throw SourceError(ThruFailure(value, error.what()));
    }
  }
  struct stat info {};
  // A path, whether it is there or not, is a file; a name of no file here is a sequencer port's.
  if (::lstat(value.c_str(), &info) == 0 || value.find('/') != std::string::npos) {
    return std::make_unique<FileThru>(value, baud);
  }
  if (::stat(kSequencerDevice, &info) != 0) throw SourceError(NoSuchFile(value));
  try {
    return std::make_unique<SequencerThru>(value);
  } catch (const ThruLoopError& error) {
    throw ThruLoopError(OwnInput(value, error.what()));
  } catch (const SourceError& error) {
    throw SourceError(
        ThruFailure(value, std::strerror(ENOENT) + std::string(", and ") + error.what()));
  }
}

std::string ThruThatIsAnInput(const std::vector<std::string>& thru,
                              const std::vector<std::string>& inputs) {
  for (const std::string& port : thru) {
    struct stat target {};
    if (!MayNameAFile(port) || ::stat(port.c_str(), &target) != 0) continue;
    // A device's output is apart from its input: what is written to it does not come back.
    if (S_ISCHR(target.st_mode)) continue;
    for (const std::string& input : inputs) {
      struct stat source {};
      const bool file = input == "-" ? ::fstat(STDIN_FILENO, &source) == 0
                                     : MayNameAFile(input) && ::stat(input.c_str(), &source) == 0;
      if (file && source.st_dev == target.st_dev && source.st_ino == target.st_ino) {
        return "MIDI thru " + port + " is the MIDI input " +
               (input == "-" ? std::string("- (standard input)") : input) +
               " too, so what it passes on would come back without end; give --thru another "
               "port";
      }
    }
  }
  return {};
}

std::string ThruPorts::Describe() const {
  std::string text;
  for (const auto& output : outputs_) text += " " + output->Describe();
  return text;
}

void ThruPorts::Service(MonoTime now) {
  for (const auto& output : outputs_) output->Service(now);
}

std::optional<MonoTime> ThruPorts::Due() const {
  std::optional<MonoTime> due;
  for (const auto& output : outputs_) {
    const std::optional<MonoTime> its = output->Due();
    if (its && (!due || *its < *due)) due = its;
  }
  return due;
}

std::string ThruPorts::TakeNotice() {
  for (const auto& output : outputs_) {
    std::string notice = output->TakeNotice();
    if (!notice.empty()) return notice;
  }
  return {};
}

std::unique_ptr<MidiSource> WithThru(std::unique_ptr<MidiSource> input,
                                     std::shared_ptr<ThruPorts> ports) {
  if (!input || !ports) return input;
  return std::make_unique<ThruSource>(std::move(input), std::move(ports));
}

}  // namespace varnelodium
