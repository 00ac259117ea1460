#include "driver/midi_in/thru.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/midi_in/alsa_raw_ports.h"
#include "driver/midi_in/raw_port_name.h"
#include "driver/midi_in/raw_thru.h"
#include "driver/midi_in/sequencer_client.h"

namespace varnelodium {

namespace {

// The longest SysEx piece the sequencer's encoder makes into one event.
constexpr std::size_t kEncoderBuffer = 4096;

std::string ThruFailure(const std::string& value, const std::string& why) {
  return "--thru " + value + ": " + why;
}

class FileThru final : public ThruOutput {
 public:
  explicit FileThru(const std::string& path) : path_(path) {
    struct stat info {};
    // A FIFO is held open for reading too, so that it opens, and stays usable, without a reader.
    const bool fifo = ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    fd_ = ::open(path.c_str(), (fifo ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw SourceError(ThruFailure(path, std::strerror(errno)));
  }
  ~FileThru() override { ::close(fd_); }
  FileThru(const FileThru&) = delete;
  FileThru& operator=(const FileThru&) = delete;

  void Send(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        dropped_ += bytes.size();
        return;
      }
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
  }
  std::string Describe() const override { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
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
  if (!name) throw SourceError(ThruFailure(value, "not a raw MIDI port name (hw:CARD,DEVICE)"));
  SilenceAlsaErrors();
  int error = 0;
  std::unique_ptr<AlsaRawOutput> output = OpenRawOutput(*name, error);
  if (!output) throw SourceError(ThruFailure(value, snd_strerror(error)));
  const int number = output->Card();
  SoundCard card = FindSoundCard(number).value_or(
      SoundCard{.Number = number, .Id = {}, .Name = AlsaCardName(number), .LongName = {}});
  return std::make_unique<RawThru>(value, std::move(card), std::move(output),
                                   std::make_unique<AlsaRawOutputCards>(*name));
}

class SequencerThru final : public ThruOutput {
 public:
  explicit SequencerThru(const std::string& value) : value_(value) {
    SilenceAlsaErrors();
    snd_seq_t* seq = nullptr;
    int result = snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK);
    if (result < 0) throw SourceError(ThruFailure(value, SequencerOpenFailure(result)));
    sequencer_.reset(seq);
    snd_seq_set_client_name(seq, kSequencerClientName);
    port_ = snd_seq_create_simple_port(
        seq, "Varnelodium thru", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port_ < 0) throw SourceError(ThruFailure(value, snd_strerror(port_)));
    std::string name = value.starts_with("seq:") ? value.substr(4) : value;
    SequencerPort target;
    try {
      target = ChooseSequencerPort(name, ListSequencerPorts(seq), snd_seq_client_id(seq));
    } catch (const SourceError& error) {
      throw SourceError(ThruFailure(value, error.what()));
    }
    result = snd_seq_connect_to(seq, port_, target.Client, target.Port);
    if (result < 0) throw SourceError(ThruFailure(value, snd_strerror(result)));
    if (snd_midi_event_new(kEncoderBuffer, &encoder_) < 0) {
      throw SourceError(ThruFailure(value, "no memory for the event encoder"));
    }
    description_ = "seq:" + target.Address();
  }
  ~SequencerThru() override {
    if (encoder_ != nullptr) snd_midi_event_free(encoder_);
  }
  SequencerThru(const SequencerThru&) = delete;
  SequencerThru& operator=(const SequencerThru&) = delete;

  void Send(std::span<const std::uint8_t> bytes) override {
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

 private:
  std::string value_;
  std::string description_;
  SequencerHandle sequencer_;
  int port_ = -1;
  snd_midi_event_t* encoder_ = nullptr;
};

bool IsSequencerPortValue(const std::string& value) {
  if (value.starts_with("seq:")) return true;
  if (value.starts_with("/") || value.starts_with(".") || value.starts_with("hw:")) return false;
  struct stat info {};
  return ::stat(value.c_str(), &info) != 0;  // not a file here: a sequencer port's name
}

class ThruSource final : public MidiSource {
 public:
  ThruSource(std::unique_ptr<MidiSource> input, std::shared_ptr<ThruPorts> ports)
      : input_(std::move(input)), ports_(std::move(ports)) {}

  std::size_t Read(std::span<std::uint8_t> out, MonoTime now) override {
    ports_->Service(now);
    const std::size_t count = input_->Read(out, now);
    if (count > 0) ports_->Send(out.first(count));
    return count;
  }
  WakeHint NextWake(MonoTime now) override {
    ports_->Service(now);
    WakeHint hint = input_->NextWake(now);
    const std::optional<MonoTime> due = ports_->Due();
    if (due && (!hint.Due || *due < *hint.Due)) hint.Due = due;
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

 private:
  std::unique_ptr<MidiSource> input_;
  std::shared_ptr<ThruPorts> ports_;
};

}  // namespace

std::unique_ptr<ThruOutput> OpenThruOutput(const std::string& value) {
  if (LooksLikeRawPortName(value)) return OpenRawThru(value);
  if (IsSequencerPortValue(value)) return std::make_unique<SequencerThru>(value);
  return std::make_unique<FileThru>(value);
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
