#include "control/command_line.h"

#include <sys/stat.h>

#include "driver/midi_in/merged_source.h"
#include "driver/midi_in/raw_port_name.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <vector>

namespace varnelodium {

namespace {

constexpr const char* kUsage = "Usage: varnelodium [OPTIONS]\n";

constexpr const char* kDescription =
    "A full-screen MIDI monitor for an MPU-401 MIDI interface. Without an MPU-401\n"
    "at 0x330 a built-in emulation of the interface is used, fed by the MIDI input\n"
    "that --midi-in names (by default the ALSA sequencer, when there is one).\n";

constexpr const char* kFooter =
    "SOURCE is an ALSA raw MIDI port (hw:1,0, or hw:1,0,2 for the third port of a\n"
    "USB interface), a device node (/dev/snd/midiC1D0), a serial port, FIFO or tty; a\n"
    "Standard MIDI File, replayed in real time; any other file, as raw bytes at the\n"
    "MIDI rate; '-' for standard input; 'demo' for a built-in demo stream; or 'seq',\n"
    "'seq:CLIENT:PORT' or 'seq:NAME' for the ALSA sequencer. --list shows the inputs\n"
    "this machine has (--list --format json for scripts). PORT is a sequencer port\n"
    "(20:0, or its name) or a raw MIDI port (hw:1,0, hw:1,0,2). --dump reads standard\n"
    "input when it is a pipe or a file.\n"
    "Several inputs are merged message by message: --midi-in given more than once, or\n"
    "a comma list (--midi-in hw:1,0,seq:Keystation, -p 20:0,24:0); --format json and\n"
    "messages name each message's source. --thru PORT (a PORT as for -p, a device\n"
    "node or a FIFO; more than once or a comma list) passes every byte that arrives\n"
    "on, at once and unchanged, whatever the monitor shows (--thru 24:0, hw:2,0).\n"
    "\n"
    "KINDS for --hide: note_off note_on poly_pressure control_change program_change\n"
    "channel_pressure pitch_bend sysex mtc_quarter_frame song_position song_select\n"
    "tune_request clock start continue stop active_sensing reset undefined stray\n"
    "incomplete, and realtime (F8 to FF) and system (F0 to FF). LIST for --channel:\n"
    "channels 1 to 16 and ranges, as 1,10 or 1-4.\n"
    "\n"
    "--record keeps every byte that arrives at MIDI In from the start, whatever the\n"
    "screen shows: FILE.mid as a Standard MIDI File (1 ms a tick; replay it with\n"
    "--midi-in FILE.mid), FILE.syx as its SysEx messages alone, any other name as\n"
    "the raw bytes. It is written out every second: a crash loses the last one.\n"
    "\n"
    "Without --interface, the MPU-401 at 0x330 is used when one answers (port access\n"
    "needs root or CAP_SYS_RAWIO), else the built-in emulation. In the monitor, File\n"
    "appends the event lines to monitor.dat in the current directory and Print sends\n"
    "them to the printer.";

constexpr double kSlowest = 0.01;
constexpr double kFastest = 100;

// "Usage:" first, then what the program is; CLI11 puts the description first.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App*) const override {
    return std::string(kUsage) + "\n" + kDescription;
  }
  std::string make_usage(const CLI::App*, std::string) const override { return ""; }
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The values given as text, checked here so that every error is in plain words.
struct RawValues {
  std::string Interface;
  std::string Emulate;
  std::string Baud;
  std::string Speed;
  std::vector<std::string> MidiIns;
  std::vector<std::string> Thru;
  std::string Port;
  std::string Format;
  std::vector<std::string> Hide;
  std::string Channel;
  std::string MiddleC;
};

// Returns the usage error, or an empty string when every value is good.
std::string CheckValues(const RawValues& raw, CommandLine& line, bool midiInGiven) {
  if (!raw.Interface.empty()) {
    const std::string value = Lower(raw.Interface);
    if (value == "hw") {
      line.Interface = InterfaceChoice::Hardware;
    } else if (value == "emulated") {
      line.Interface = InterfaceChoice::Emulated;
    } else {
      return "--interface must be hw or emulated, not " + raw.Interface;
    }
  }
  if (!raw.Emulate.empty()) {
    const std::string value = Lower(raw.Emulate);
    if (value == "intelligent") {
      line.Emulation = EmulatedBehaviour::Intelligent;
    } else if (value == "uart") {
      line.Emulation = EmulatedBehaviour::UartOnlyClone;
    } else {
      return "--emulate must be intelligent or uart, not " + raw.Emulate;
    }
  }
  if (!raw.Baud.empty()) {
    if (raw.Baud != "31250" && raw.Baud != "38400") {
      return "--baud must be 31250 or 38400, not " + raw.Baud;
    }
    line.Baud = std::stoi(raw.Baud);
  }
  if (!raw.Speed.empty()) {
    double speed = 0;
    if (!CLI::detail::lexical_cast(raw.Speed, speed) || !(speed >= kSlowest && speed <= kFastest)) {
      return "--speed must be between 0.01 and 100, not " + raw.Speed;
    }
    line.Speed = speed;
  }
  std::vector<std::string> inputs;
  for (const std::string& value : raw.MidiIns) {
    for (std::string& input : SplitInputList(value)) inputs.push_back(std::move(input));
  }
  if (!raw.Port.empty()) {
    if (midiInGiven) return "-p and --midi-in both name the input: give one of them";
    const std::vector<std::string> ports = SplitInputList(raw.Port);
    std::string error;
    if (ports.empty()) MidiInOfPort("", error);
    if (!error.empty()) return error;
    for (const std::string& port : ports) {
      inputs.push_back(MidiInOfPort(port, error));
      if (!error.empty()) return error;
    }
  }
  for (const std::string& value : raw.Thru) {
    const std::vector<std::string> ports = SplitInputList(value);
    if (ports.empty()) {
      return "--thru needs a port: CLIENT:PORT, a sequencer port's name, hw:CARD,DEVICE, a device "
             "node or a FIFO";
    }
    for (const std::string& port : ports) {
      std::string error;
      struct stat info {};
      const bool file = ::stat(port.c_str(), &info) == 0;  // a device node or FIFO here
      std::string thru = file ? port : MidiInOfPort(port, error);
      if (!error.empty()) return "--thru " + error.substr(3);
      // A name stays as it is: a sequencer port's, or a file's that is not there, as the thru
      // finds when it opens it.
      const std::size_t colon = port.find(':');
      const bool address = colon != std::string::npos && AllDigits(port.substr(0, colon)) &&
                           AllDigits(port.substr(colon + 1));
      if (!address && thru == "seq:" + port) thru = port;
      line.Thru.push_back(std::move(thru));
    }
  }
  if (!line.Thru.empty() && line.Interface == InterfaceChoice::Hardware) {
    return "--thru passes on the emulation's input and cannot be used with --interface hw";
  }
  if (!inputs.empty()) {
    line.MidiIn = inputs.front();
    line.MoreMidiIns.assign(inputs.begin() + 1, inputs.end());
  }
  if (line.MidiIn && line.Interface == InterfaceChoice::Hardware) {
    return "--midi-in feeds the built-in emulation and cannot be used with --interface hw";
  }
  if (!raw.Format.empty()) {
    const std::string value = Lower(raw.Format);
    if (value == "lines") {
      line.Format = DumpFormat::Lines;
    } else if (value == "messages") {
      line.Format = DumpFormat::Messages;
    } else if (value == "json") {
      line.Format = DumpFormat::Json;
    } else {
      return "--format must be lines, messages or json, not " + raw.Format;
    }
    if (line.List) {
      if (line.Format == DumpFormat::Messages) return "--list --format is lines or json";
    } else if (!line.Dump) {
      return "--format is the form of --dump's output (or of --list's) and needs --dump";
    }
  }
  for (const std::string& kinds : raw.Hide) {
    if (std::string error = midi::ParseHide(kinds, line.Filter); !error.empty()) return error;
  }
  if (!raw.Channel.empty()) {
    if (std::string error = midi::ParseChannels(raw.Channel, line.Filter); !error.empty()) {
      return error;
    }
  }
  if (!raw.MiddleC.empty()) {
    const std::optional<midi::NoteNaming> naming = midi::NoteNamingFromText(raw.MiddleC);
    if (!naming) return "--middle-c must be C3 or C4, not " + raw.MiddleC;
    line.Naming = *naming;
  }
  return {};
}

}  // namespace

std::string MidiInOfPort(std::string_view port, std::string& error) {
  std::string value(port);
  error.clear();
  if (value.starts_with("seq") || value.starts_with("/") || value == "-") return value;
  if (LooksLikeRawPortName(value)) {
    // "hw:1" is the first device of card 1, as amidi takes it.
    const std::optional<RawPortName> name =
        ParseRawPortName(value.find(',') == std::string::npos ? value + ",0" : value);
    if (name) return name->Text();
    error = "-p " + value +
            ": a raw MIDI port is hw:CARD,DEVICE or hw:CARD,DEVICE,SUBDEVICE, as hw:1,0";
    return {};
  }
  const std::size_t colon = value.find(':');
  if (colon != std::string::npos && AllDigits(port.substr(0, colon)) &&
      AllDigits(port.substr(colon + 1))) {
    return "seq:" + value;
  }
  if (value.empty()) {
    error = "-p needs a port: CLIENT:PORT, a sequencer port's name, or hw:CARD,DEVICE";
    return {};
  }
  return "seq:" + value;
}

std::string ImplyDumpInput(CommandLine& line, bool standardInputHasData) {
  if (!line.Dump || line.MidiIn || line.Interface == InterfaceChoice::Hardware) return {};
  if (!standardInputHasData) {
    return "--dump needs an input: --midi-in SOURCE, -p PORT, or bytes on standard input";
  }
  line.MidiIn = "-";
  line.Interface = InterfaceChoice::Emulated;
  return {};
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::FILE* out,
                                   std::FILE* err) {
  CommandLine line;
  RawValues raw;
  CLI::App app{"", "varnelodium"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("-V,--version", "varnelodium " VARNELODIUM_VERSION,
                       "show the version and exit");
  app.get_formatter()->column_width(32);
  app.footer(kFooter);

  app.add_option("--interface", raw.Interface, "the MPU-401 at 0x330, or the emulation")
      ->option_text("hw|emulated");
  app.add_option("--emulate", raw.Emulate, "a full MPU-401, or a UART-only clone")
      ->option_text("intelligent|uart");
  CLI::Option* midiIn =
      app.add_option("--midi-in", raw.MidiIns, "the MIDI input(s) of the emulation (below)")
          ->option_text("SOURCE")
          ->expected(1)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("-p,--port", raw.Port, "the MIDI input is this port (below)")->option_text("PORT");
  app.add_option("--thru", raw.Thru, "pass every byte of the input on to PORT (below)")
      ->option_text("PORT")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--baud", raw.Baud, "serial port speed: 31250 (default) or 38400")
      ->option_text("RATE");
  app.add_option("--speed", raw.Speed, "replay speed of files and demo (2 = double)")
      ->option_text("FACTOR");
  app.add_option("--printer", line.Printer,
                 "printer device or file (default /dev/lp0), or\n"
                 "lp:QUEUE for CUPS")
      ->option_text("PATH");
  app.add_option("--record", line.Record, "keep what arrives in FILE (.mid, .syx, raw)")
      ->option_text("FILE");
  app.add_flag("--force", line.Force, "let --record overwrite an existing FILE");
  app.add_flag("--dump", line.Dump, "no screen: what arrives to standard output");
  app.add_option("--format", raw.Format,
                 "--dump's lines: event lines (default), one a\n"
                 "message, or JSON Lines")
      ->option_text("lines|messages|json");
  app.add_option("--hide", raw.Hide, "hide these kinds of message (below)")->option_text("KINDS");
  app.add_option("--channel", raw.Channel, "only the channel messages of these channels")
      ->option_text("LIST");
  app.add_option("--middle-c", raw.MiddleC, "the name of note 60 (C4 by default)")
      ->option_text("C3|C4");
  app.add_flag("-q,--quiet", line.Quiet, "no start-up line on standard error");
  app.add_flag("-l,--list", line.List, "list this machine's MIDI inputs and exit");
  app.add_flag("--annotate", line.Annotate, "screen: what each message says (key A)");

  std::string error;
  try {
    app.parse(argc, argv);
    error = CheckValues(raw, line, static_cast<bool>(*midiIn));
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return {std::nullopt, 0};
  } catch (const CLI::CallForVersion&) {
    std::fprintf(out, "%s\n", app.version().c_str());
    return {std::nullopt, 0};
  } catch (const CLI::ParseError& parseError) {
    error = parseError.what();
  }
  if (!error.empty()) {
    std::fprintf(err, "varnelodium: %s\nTry 'varnelodium --help' for the options.\n",
                 error.c_str());
    return {std::nullopt, 2};
  }
  if (line.MidiIn && line.Interface == InterfaceChoice::Automatic) {
    line.Interface = InterfaceChoice::Emulated;
  }
  return {line, 0};
}

}  // namespace varnelodium
