// The ALSA sequencer as the MIDI input: a port of this program's own that other programs can
// connect to, subscribed to the port that "seq:..." names, if any.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/safe_text.h"
#include "driver/midi_in/open_source.h"
#include "driver/midi_in/sequencer_client.h"
#include "driver/midi_in/sequencer_event_bytes.h"

namespace varnelodium {

namespace {

constexpr std::string_view kSeqPrefix = "seq:";

// Room in the kernel for events that have arrived and not been read yet. The kernel's default
// of a few hundred is gone in a second of dense controller data while the screen is busy; this
// is the most it allows.
constexpr int kInputPoolEvents = 2000;

class SequencerSource final : public MidiSource {
 public:
  explicit SequencerSource(const std::string& input) : input_(input) {
    if (input != "seq" && input.rfind(kSeqPrefix, 0) != 0) {
      Fail("not a sequencer input (give seq, seq:CLIENT:PORT or seq:NAME)");
    }
    int error = 0;
    sequencer_ = TryOpenSequencer(error);
    if (!sequencer_) Fail(SequencerOpenFailure(error));
    snd_seq_t* seq = sequencer_.get();
    snd_seq_set_client_name(seq, kSequencerClientName);
    snd_seq_set_client_pool_input(seq, kInputPoolEvents);  // a smaller pool still works
    // Every event that pool can hold must fit into one read: the kernel keeps back an event
    // longer than the read (a long System Exclusive message sent whole) and would keep
    // answering "try again" for it, and the input would stall.
    snd_seq_set_input_buffer_size(seq, (kInputPoolEvents + 1) * sizeof(snd_seq_event_t));
    const int port = snd_seq_create_simple_port(
        seq, kSequencerClientName, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
      Fail(std::string("the sequencer refused to make this program's input port: ") +
           snd_strerror(port));
    }
    own_ = {snd_seq_client_id(seq), port, kSequencerClientName, kSequencerClientName, 0};
    descriptor_ = InputDescriptor();
    description_ = "ALSA sequencer port " + own_.Address() + " \"" + kSequencerClientName + "\"";
    if (input == "seq") {
      description_ += ", for other programs to connect to";
    } else {
      Subscribe(std::string_view(input).substr(kSeqPrefix.size()));
    }
    pending_.reserve(256);
  }

  std::size_t Read(std::span<std::uint8_t> out, MonoTime) override {
    std::size_t filled = TakePending(out);
    while (filled < out.size()) {
      snd_seq_event_t* event = nullptr;
      const int result = snd_seq_event_input(sequencer_.get(), &event);
      if (result == -EAGAIN) break;
      if (result == -ENOSPC) {
        // The kernel's input pool ran over: it dropped what did not fit and then everything
        // that was waiting. How many events that was it does not say, so each overrun counts
        // as one.
        ++lost_;
        notice_ = "ALSA sequencer input overran: events were lost";
        continue;
      }
      if (result < 0 || event == nullptr) {
        notice_ = std::string("ALSA sequencer input failed: ") + snd_strerror(result);
        break;
      }
      if (Announcement(*event)) continue;
      const std::span<const std::uint8_t> bytes = converter_.Convert(*event);
      const std::size_t fits = std::min(bytes.size(), out.size() - filled);
      std::copy_n(bytes.begin(), fits, out.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += fits;
      // The rest of a message that did not fit waits for the next read: the event it came from
      // is gone by then.
      pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(fits), bytes.end());
    }
    return filled;
  }

  WakeHint NextWake(MonoTime now) override {
    WakeHint hint;
    hint.Descriptor = descriptor_;
    // Bytes kept back, or events that libasound has already read from the kernel, do not make
    // the descriptor readable: they are due at once.
    if (pending_at_ < pending_.size() || snd_seq_event_input_pending(sequencer_.get(), 0) > 0) {
      hint.Due = now;
    }
    return hint;
  }

  bool Ended() const override { return false; }
  bool Live() const override { return true; }
  std::uint64_t Lost() const override { return lost_; }
  std::string Describe() const override { return description_; }
  std::string SourceTag() const override { return tag_; }
  std::string WaitingPort() const override {
    return subscribed_.Client == 0 ? own_.Address() : std::string();
  }

  std::string TakeNotice() override {
    std::string notice;
    notice.swap(notice_);
    return notice;
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) const {
    throw SourceError("MIDI input " + TerminalSafe(input_) + ": " + reason);
  }

  // The sequencer has one descriptor; should a future one have more, the first one that
  // signals input is the one to wait on, and reading drains them all.
  int InputDescriptor() const {
    snd_seq_t* seq = sequencer_.get();
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    if (count <= 0) Fail("the sequencer gave no descriptor to wait on");
    std::vector<pollfd> descriptors(static_cast<std::size_t>(count));
    const int filled =
        snd_seq_poll_descriptors(seq, descriptors.data(), static_cast<unsigned>(count), POLLIN);
    for (int k = 0; k < filled; ++k) {
      if ((descriptors[static_cast<std::size_t>(k)].events & POLLIN) != 0) {
        return descriptors[static_cast<std::size_t>(k)].fd;
      }
    }
    Fail("the sequencer gave no descriptor to wait on");
  }

  void Subscribe(std::string_view name) {
    const std::vector<SequencerPort> ports = ListSequencerPorts(sequencer_.get());
    SequencerPort source;
    try {
      source = ChooseSequencerPort(name, ports, own_.Client);
    } catch (const SourceError& error) {
      Fail(error.what());
    }
    const int result =
        snd_seq_connect_from(sequencer_.get(), own_.Port, source.Client, source.Port);
    const std::string shown = source.Address() + " (" + TerminalSafe(source.ClientName) + ": " +
                              TerminalSafe(source.PortName) + ")";
    if (result < 0) {
      Fail("the sequencer refused the subscription to " + shown + ": " + snd_strerror(result) +
           (result == -EPERM ? " (the port cannot be read by subscription)" : ""));
    }
    description_ += " subscribed to " + shown;
    subscribed_ = source;
    // The System client announces ports that come and go: a port that goes away is subscribed to
    // again when a port of a client of the same name appears.
    snd_seq_connect_from(sequencer_.get(), own_.Port, SND_SEQ_CLIENT_SYSTEM,
                         SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    tag_ = "seq:" + source.Address() + " " + source.ClientName;
  }

  // Handles an event of the System client's announcements; false for any other event.
  bool Announcement(const snd_seq_event_t& event) {
    if (event.source.client != SND_SEQ_CLIENT_SYSTEM) return false;
    if (subscribed_.Client == 0) return true;
    if (!gone_ && AnnouncesGone(event, subscribed_)) {
      gone_ = true;
      notice_ = "MIDI input " + Shown() + " unplugged; waiting for it to come back";
    } else if (gone_ && event.type == SND_SEQ_EVENT_PORT_START) {
      Resubscribe(event.data.addr);
    }
    return true;
  }

  // A port that has appeared, while the one subscribed to is gone: subscribed to when its client
  // has the same name and it is the same port, by name or else by number, and can be read.
  void Resubscribe(const snd_seq_addr_t& addr) {
    for (const SequencerPort& port : ListSequencerPorts(sequencer_.get())) {
      if (port.Client != addr.client || port.Port != addr.port) continue;
      if (!SamePortBack(port, subscribed_) || !IsReadableSource(port, own_.Client)) return;
      if (snd_seq_connect_from(sequencer_.get(), own_.Port, port.Client, port.Port) < 0) return;
      subscribed_ = port;
      gone_ = false;
      notice_ = "MIDI input " + Shown() + " is back";
      return;
    }
  }

  std::string Shown() const {
    return "seq:" + subscribed_.Address() + " " + TerminalSafe(subscribed_.ClientName);
  }

  std::size_t TakePending(std::span<std::uint8_t> out) {
    const std::size_t count = std::min(pending_.size() - pending_at_, out.size());
    std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(pending_at_), count, out.begin());
    pending_at_ += count;
    if (pending_at_ == pending_.size()) {
      pending_.clear();
      pending_at_ = 0;
    }
    return count;
  }

  std::string input_;
  SequencerHandle sequencer_;
  SequencerEventBytes converter_;
  SequencerPort own_;
  int descriptor_ = -1;
  std::string description_;
  std::string tag_;           // the port subscribed to: "seq:20:0 Keystation 49"
  SequencerPort subscribed_;  // Client 0: none
  bool gone_ = false;         // the port subscribed to has gone away
  std::vector<std::uint8_t> pending_;
  std::size_t pending_at_ = 0;
  std::uint64_t lost_ = 0;
  std::string notice_;
};

}  // namespace

std::unique_ptr<MidiSource> MakeSequencerSource(const std::string& input) {
  return std::make_unique<SequencerSource>(input);
}

}  // namespace varnelodium
