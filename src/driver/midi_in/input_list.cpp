#include "driver/midi_in/input_list.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

#include "driver/midi_in/alsa_raw_ports.h"
#include "driver/midi_in/input_kinds.h"
#include "driver/midi_in/sequencer_client.h"

namespace varnelodium {

namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return {};
  return line;
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Reads the decimal number at the start of `text`, moving past it.
std::optional<int> TakeNumber(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && digits < 6 &&
         std::isdigit(static_cast<unsigned char>(text[digits]))) {
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  const int value = std::stoi(std::string(text.substr(0, digits)));
  text.remove_prefix(digits);
  return value;
}

// "midiC<card>D<device>" gives the two numbers; anything else gives nothing.
std::optional<std::pair<int, int>> RawNodeNumbers(std::string_view name) {
  if (name.substr(0, 5) != "midiC") return std::nullopt;
  name.remove_prefix(5);
  const std::optional<int> card = TakeNumber(name);
  if (!card || name.empty() || name[0] != 'D') return std::nullopt;
  name.remove_prefix(1);
  const std::optional<int> device = TakeNumber(name);
  if (!device || !name.empty()) return std::nullopt;
  return std::make_pair(*card, *device);
}

// The cards' names from /proc/asound/cards, whose lines for a card read
// " 0 [ID             ]: DRIVER - SHORT NAME" followed by a line with the long name.
std::map<int, std::string> CardNames(const std::string& root) {
  std::map<int, std::string> names;
  std::ifstream file(root + "/proc/asound/cards");
  std::string line;
  while (std::getline(file, line)) {
    std::string_view rest = Trimmed(line);
    const std::optional<int> card = TakeNumber(rest);
    const std::size_t close = rest.find("]:");
    if (!card || rest.empty() || rest[0] == ':' || close == std::string_view::npos) continue;
    rest = Trimmed(rest.substr(close + 2));
    const std::size_t dash = rest.find(" - ");
    names[*card] = std::string(dash == std::string_view::npos ? rest : rest.substr(dash + 3));
  }
  return names;
}

std::string CardName(const std::string& root, const std::map<int, std::string>& names, int card) {
  const auto found = names.find(card);
  if (found != names.end() && !found->second.empty()) return found->second;
  std::string id(Trimmed(FirstLine(root + "/proc/asound/card" + std::to_string(card) + "/id")));
  if (!id.empty()) return id;
  std::string sysfsId(
      Trimmed(FirstLine(root + "/sys/class/sound/card" + std::to_string(card) + "/id")));
  if (!sysfsId.empty()) return sysfsId;
  return "card " + std::to_string(card);
}

std::vector<std::string> EntriesOf(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

struct SerialKind {
  std::string_view Prefix;
  std::string_view Fallback;  // the name when the device tells none
};

// In the order they are listed: the USB ports are where MIDI interfaces are today.
constexpr SerialKind kSerialKinds[] = {
    {"ttyUSB", "USB serial port"},
    {"ttyACM", "USB modem-class (ACM) port"},
    {"ttyS", "serial port"},
};

// The USB device's own name for a ttyUSB or ttyACM port: its manufacturer and product, found in
// sysfs a few levels above the port (interface, then device).
std::string UsbProductName(const std::string& root, const std::string& name) {
  std::error_code error;
  fs::path at = fs::canonical(root + "/sys/class/tty/" + name + "/device", error);
  if (error) return {};
  for (int level = 0; level < 4 && !at.empty(); ++level, at = at.parent_path()) {
    const std::string product(Trimmed(FirstLine(at / "product")));
    if (product.empty()) continue;
    const std::string maker(Trimmed(FirstLine(at / "manufacturer")));
    return maker.empty() ? product : (maker + ' ').append(product);
  }
  return {};
}

}  // namespace

std::vector<MidiInput> FindRawMidiPorts() {
  const std::vector<RawPort> ports = FindAlsaRawPorts();
  if (ports.empty()) return FindRawMidiNodes("");
  std::vector<MidiInput> found;
  for (const RawPort& port : ports) {
    if (!port.Input) continue;  // an output-only port is no input
    found.push_back({port.Value,
                     port.CardName.empty() ? port.Name : port.CardName + ": " + port.Name,
                     DirectionText(true, port.Output)});
  }
  return found;
}

std::vector<MidiInput> FindRawMidiNodes(const std::string& root) {
  std::vector<std::pair<std::pair<int, int>, std::string>> nodes;
  for (const std::string& entry : EntriesOf(root + "/dev/snd")) {
    if (const auto numbers = RawNodeNumbers(entry)) nodes.emplace_back(*numbers, entry);
  }
  std::sort(nodes.begin(), nodes.end());
  const std::map<int, std::string> cards = CardNames(root);
  std::vector<MidiInput> found;
  for (const auto& [numbers, entry] : nodes) {
    const auto [card, device] = numbers;
    const std::string port(Trimmed(FirstLine(root + "/proc/asound/card" + std::to_string(card) +
                                             "/midi" + std::to_string(device))));
    std::string name = CardName(root, cards, card);
    name += ": " + (port.empty() ? "MIDI " + std::to_string(device) : port);
    found.push_back({"/dev/snd/" + entry, name, "I"});
  }
  return found;
}

bool SerialPortHasUart(const std::string& root, const std::string& name) {
  const std::string type(Trimmed(FirstLine(root + "/sys/class/tty/" + name + "/type")));
  if (!type.empty()) return type != "0";
  const std::string path = root + "/dev/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool real = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return real;
}

std::vector<MidiInput> FindSerialPorts(const std::string& root) {
  std::vector<std::pair<std::pair<std::size_t, int>, std::string>> ports;
  for (const std::string& entry : EntriesOf(root + "/dev")) {
    for (std::size_t kind = 0; kind < std::size(kSerialKinds); ++kind) {
      std::string_view rest = entry;
      if (rest.substr(0, kSerialKinds[kind].Prefix.size()) != kSerialKinds[kind].Prefix) continue;
      rest.remove_prefix(kSerialKinds[kind].Prefix.size());
      const std::optional<int> number = TakeNumber(rest);
      if (number && rest.empty()) ports.push_back({{kind, *number}, entry});
    }
  }
  std::sort(ports.begin(), ports.end());
  std::vector<MidiInput> found;
  for (const auto& [order, entry] : ports) {
    const SerialKind& kind = kSerialKinds[order.first];
    std::string name;
    if (kind.Prefix == "ttyS") {
      if (!SerialPortHasUart(root, entry)) continue;
    } else {
      name = UsbProductName(root, entry);
    }
    found.push_back({"/dev/" + entry, name.empty() ? std::string(kind.Fallback) : name, "IO"});
  }
  return found;
}

bool SequencerAvailable() {
  int error = 0;
  return TryOpenSequencer(error) != nullptr;
}

std::vector<MidiInput> FindSequencerPorts(bool& present) {
  int error = 0;
  const SequencerHandle sequencer = TryOpenSequencer(error);
  present = sequencer != nullptr;
  std::vector<MidiInput> found;
  if (!sequencer) return found;
  const int own = snd_seq_client_id(sequencer.get());
  for (const SequencerPort& port : ListSequencerPorts(sequencer.get())) {
    if (!IsReadableSource(port, own)) continue;
    const bool writable = (port.Capability & SND_SEQ_PORT_CAP_SUBS_WRITE) != 0;
    found.push_back({"seq:" + port.Address(), port.ClientName + ": " + port.PortName,
                     DirectionText(true, writable)});
  }
  return found;
}

MidiInputs FindMidiInputs() {
  MidiInputs inputs;
  for (const InputKind& kind : InputKinds()) {
    if (kind.Find != nullptr) inputs.push_back({kind.Title, kind.Find(), kind.Key});
  }
  return inputs;
}

}  // namespace varnelodium
