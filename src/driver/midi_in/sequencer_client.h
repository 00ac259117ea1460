// Opening the ALSA sequencer, and finding the ports that a "seq:..." input names.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnelodium {

inline constexpr const char* kSequencerDevice = "/dev/snd/seq";
// The name of this program's client and of the input port it makes for others to connect to.
inline constexpr const char* kSequencerClientName = "Varnelodium";

struct SequencerCloser {
  void operator()(snd_seq_t* sequencer) const { snd_seq_close(sequencer); }
};
using SequencerHandle = std::unique_ptr<snd_seq_t, SequencerCloser>;

// Keeps libasound from printing its own error messages on standard error, where they would land
// in the middle of the screen; every failure reaches the user as this program's own message.
void SilenceAlsaErrors();

// Opens the sequencer non-blocking for input, or gives null and the negative error code.
SequencerHandle TryOpenSequencer(int& error);

// What to tell the user when the sequencer cannot be opened with `error`; `instead` says what to
// use where there is none.
std::string SequencerOpenFailure(
    int error, std::string_view instead = "use --midi-in with a device node or file");

struct SequencerPort {
  int Client = 0;
  int Port = 0;
  std::string ClientName;
  std::string PortName;
  unsigned Capability = 0;

  // "client:port", as aconnect and --midi-in seq:CLIENT:PORT write it.
  std::string Address() const;
};

// Every port of every client, in the order of client and port numbers.
std::vector<SequencerPort> ListSequencerPorts(snd_seq_t* sequencer);

// A port that other programs can take MIDI from by subscribing to it: readable by subscription,
// not hidden, and neither of the System client (its timer and announcements) nor of `ownClient`.
bool IsReadableSource(const SequencerPort& port, int ownClient);

inline constexpr int kSystemClient = SND_SEQ_CLIENT_SYSTEM;

// Whether `event`, an announcement of the System client, says that `port` has gone away (it, or
// its client).
bool AnnouncesGone(const snd_seq_event_t& event, const SequencerPort& port);

// Whether `port`, one that has appeared, is `gone` come back: its client has the same name, and it
// is the same port, by name or else by number.
bool SamePortBack(const SequencerPort& port, const SequencerPort& gone);

// The port that `name` (what follows "seq:") names among `ports`:
// - "CLIENT:PORT" (or "CLIENT.PORT") in numbers: that port, whatever its capabilities;
// - "CLIENT" in numbers: the client's first readable (or writable) port;
// - "NAME:PORT", PORT a number: that port of the client called NAME;
// - "NAME": the first readable (or writable) port whose client or port is called NAME.
// Names are compared without regard to case; where no name is equal, a beginning that only one
// client or port has will do. Throws SourceError naming what exists when nothing fits.
// What the port is for: read from (an input), or written to (a thru port). A name or a client's
// number picks among the ports fit for that, and those are what is offered when nothing fits.
enum class SequencerPortUse { Read, Write };

SequencerPort ChooseSequencerPort(std::string_view name, const std::vector<SequencerPort>& ports,
                                  int ownClient, SequencerPortUse use = SequencerPortUse::Read);

}  // namespace varnelodium
