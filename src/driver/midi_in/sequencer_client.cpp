#include "driver/midi_in/sequencer_client.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <optional>

#include "core/safe_text.h"
#include "driver/emulation/midi_source.h"

namespace varnelodium {

namespace {

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

bool IsNumber(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

std::optional<int> ParseNumber(std::string_view text) {
  if (!IsNumber(text)) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

char LowerAscii(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

bool StartsNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && EqualNoCase(text.substr(0, start.size()), start);
}

std::string Described(const SequencerPort& port) {
  return port.Address() + " (" + TerminalSafe(port.ClientName) + ": " +
         TerminalSafe(port.PortName) + ")";
}

// Another client's port that can be written to and subscribed to, as a thru port must be.
bool IsWritableTarget(const SequencerPort& port, int ownClient) {
  constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  return (port.Capability & kWritable) == kWritable &&
         (port.Capability & SND_SEQ_PORT_CAP_NO_EXPORT) == 0 && port.Client != kSystemClient &&
         port.Client != ownClient;
}

bool Fits(const SequencerPort& port, int ownClient, SequencerPortUse use) {
  return use == SequencerPortUse::Read ? IsReadableSource(port, ownClient)
                                       : IsWritableTarget(port, ownClient);
}

const char* Able(SequencerPortUse use) {
  return use == SequencerPortUse::Read ? "readable" : "writable";
}

std::string WhatExists(const std::vector<SequencerPort>& ports, int ownClient,
                       SequencerPortUse use) {
  std::string list;
  for (const SequencerPort& port : ports) {
    if (!Fits(port, ownClient, use)) continue;
    list += list.empty() ? "" : ", ";
    list += Described(port);
  }
  const char* shows = use == SequencerPortUse::Read ? " (--list shows every MIDI input)"
                                                    : " (aconnect -o shows them)";
  if (list.empty()) {
    return std::string("no client offers a ") + Able(use) + " sequencer port now" + shows;
  }
  return std::string("the ") + Able(use) + " ports are " + list + shows;
}

[[noreturn]] void NoSuchPort(const std::string& what, const std::vector<SequencerPort>& ports,
                             int ownClient, SequencerPortUse use) {
  throw SourceError(what + "; " + WhatExists(ports, ownClient, use));
}

const SequencerPort* FindAddress(const std::vector<SequencerPort>& ports, int client, int port) {
  for (const SequencerPort& candidate : ports) {
    if (candidate.Client == client && candidate.Port == port) return &candidate;
  }
  return nullptr;
}

const SequencerPort* FirstFitOf(const std::vector<SequencerPort>& ports, int client, int ownClient,
                                SequencerPortUse use) {
  for (const SequencerPort& candidate : ports) {
    if (candidate.Client == client && Fits(candidate, ownClient, use)) return &candidate;
  }
  return nullptr;
}

// The ports fit for `use` whose client or port name is `name`, or failing that begins with it.
std::vector<const SequencerPort*> PortsCalled(std::string_view name,
                                              const std::vector<SequencerPort>& ports,
                                              int ownClient, SequencerPortUse use) {
  std::vector<const SequencerPort*> equal;
  std::vector<const SequencerPort*> beginning;
  for (const SequencerPort& port : ports) {
    if (!Fits(port, ownClient, use)) continue;
    if (EqualNoCase(port.ClientName, name) || EqualNoCase(port.PortName, name)) {
      equal.push_back(&port);
    } else if (StartsNoCase(port.ClientName, name) || StartsNoCase(port.PortName, name)) {
      beginning.push_back(&port);
    }
  }
  return equal.empty() ? beginning : equal;
}

// The client called `name` (equal, or failing that the only one that begins with it).
std::optional<int> ClientCalled(std::string_view name, const std::vector<SequencerPort>& ports) {
  std::optional<int> beginning;
  bool severalBegin = false;
  for (const SequencerPort& port : ports) {
    if (EqualNoCase(port.ClientName, name)) return port.Client;
    if (StartsNoCase(port.ClientName, name)) {
      if (beginning && *beginning != port.Client) severalBegin = true;
      beginning = port.Client;
    }
  }
  if (severalBegin) return std::nullopt;
  return beginning;
}

SequencerPort ChooseByName(std::string_view name, const std::vector<SequencerPort>& ports,
                           int ownClient, SequencerPortUse use) {
  std::string shown = "\"";
  shown += TerminalSafe(name);
  shown += '"';
  const std::vector<const SequencerPort*> called = PortsCalled(name, ports, ownClient, use);
  if (!called.empty()) {
    const bool oneClient =
        std::all_of(called.begin(), called.end(),
                    [&](const SequencerPort* port) { return port->Client == called[0]->Client; });
    if (oneClient) return *called[0];
    std::string list;
    for (const SequencerPort* port : called) list += (list.empty() ? "" : ", ") + Described(*port);
    throw SourceError(shown + " fits several sequencer ports: " + list + "; give seq:CLIENT:PORT");
  }
  // CLIENT:PORT with the client by name, as aconnect takes it.
  const std::size_t colon = name.rfind(':');
  if (colon != std::string_view::npos) {
    const std::optional<int> portNumber = ParseNumber(name.substr(colon + 1));
    const std::optional<int> client =
        portNumber ? ClientCalled(name.substr(0, colon), ports) : std::nullopt;
    if (client) {
      if (const SequencerPort* port = FindAddress(ports, *client, *portNumber)) return *port;
      NoSuchPort("there is no sequencer port " + std::to_string(*client) + ":" +
                     std::to_string(*portNumber),
                 ports, ownClient, use);
    }
  }
  NoSuchPort("no sequencer client or port is called " + shown, ports, ownClient, use);
}

}  // namespace

void SilenceAlsaErrors() {
  snd_lib_error_set_handler(&IgnoreAlsaError);
}

SequencerHandle TryOpenSequencer(int& error) {
  SilenceAlsaErrors();
  snd_seq_t* sequencer = nullptr;
  error = snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
  if (error < 0) return nullptr;
  return SequencerHandle(sequencer);
}

std::string SequencerOpenFailure(int error, std::string_view instead) {
  struct stat info {};
  if (::stat(kSequencerDevice, &info) != 0) {
    return std::string("the ALSA sequencer is not available: ") + kSequencerDevice +
           " is missing; load snd-seq or " + std::string(instead);
  }
  std::string text = std::string("the ALSA sequencer could not be opened: ") + snd_strerror(error);
  if (error == -EACCES || error == -EPERM) {
    text += std::string(" (") + kSequencerDevice + " belongs to the audio group: join it)";
  }
  return text;
}

std::string SequencerPort::Address() const {
  return std::to_string(Client) + ":" + std::to_string(Port);
}

std::vector<SequencerPort> ListSequencerPorts(snd_seq_t* sequencer) {
  std::vector<SequencerPort> ports;
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  if (snd_seq_client_info_malloc(&client) < 0) return ports;
  if (snd_seq_port_info_malloc(&port) < 0) {
    snd_seq_client_info_free(client);
    return ports;
  }
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(sequencer, client) >= 0) {
    const int clientNumber = snd_seq_client_info_get_client(client);
    snd_seq_port_info_set_client(port, clientNumber);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(sequencer, port) >= 0) {
      ports.push_back({clientNumber, snd_seq_port_info_get_port(port),
                       snd_seq_client_info_get_name(client), snd_seq_port_info_get_name(port),
                       snd_seq_port_info_get_capability(port)});
    }
  }
  snd_seq_port_info_free(port);
  snd_seq_client_info_free(client);
  return ports;
}

bool IsReadableSource(const SequencerPort& port, int ownClient) {
  constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  return (port.Capability & kReadable) == kReadable &&
         (port.Capability & SND_SEQ_PORT_CAP_NO_EXPORT) == 0 && port.Client != kSystemClient &&
         port.Client != ownClient;
}

bool AnnouncesGone(const snd_seq_event_t& event, const SequencerPort& port) {
  if (event.type != SND_SEQ_EVENT_PORT_EXIT && event.type != SND_SEQ_EVENT_CLIENT_EXIT)
    return false;
  const snd_seq_addr_t& addr = event.data.addr;
  return addr.client == port.Client &&
         (event.type == SND_SEQ_EVENT_CLIENT_EXIT || addr.port == port.Port);
}

bool SamePortBack(const SequencerPort& port, const SequencerPort& gone) {
  return port.ClientName == gone.ClientName &&
         (port.PortName == gone.PortName || port.Port == gone.Port);
}

SequencerPort ChooseSequencerPort(std::string_view name, const std::vector<SequencerPort>& ports,
                                  int ownClient, SequencerPortUse use) {
  if (name.empty()) {
    throw SourceError(
        "give the port after seq:, as seq:CLIENT:PORT or seq:NAME, or plain seq "
        "for a port of this program's own (--list shows the ports)");
  }
  const std::size_t separator = name.find_first_of(":.");
  if (separator != std::string_view::npos) {
    const std::optional<int> client = ParseNumber(name.substr(0, separator));
    const std::optional<int> portNumber = ParseNumber(name.substr(separator + 1));
    if (client && portNumber) {
      if (const SequencerPort* port = FindAddress(ports, *client, *portNumber)) return *port;
      NoSuchPort("there is no sequencer port " + std::to_string(*client) + ":" +
                     std::to_string(*portNumber),
                 ports, ownClient, use);
    }
  }
  if (const std::optional<int> client = ParseNumber(name)) {
    if (const SequencerPort* port = FirstFitOf(ports, *client, ownClient, use)) return *port;
    NoSuchPort("sequencer client " + std::to_string(*client) + " has no " + Able(use) + " port",
               ports, ownClient, use);
  }
  return ChooseByName(name, ports, ownClient, use);
}

}  // namespace varnelodium
