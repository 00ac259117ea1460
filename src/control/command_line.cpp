#include "control/command_line.h"

#include <sys/stat.h>

#include "core/safe_text.h"
#include "driver/midi_in/input_kinds.h"
#include "driver/midi_in/merged_source.h"
#include "driver/midi_in/raw_port_name.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <tuple>
#include <utility>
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

// What each option that takes a value takes, in the words of the usage errors.
struct OptionValue {
  std::string_view Name;
  std::string_view Takes;
};

constexpr OptionValue kOptionValues[] = {
    {"--interface", "hw or emulated"},
    {"--emulate", "intelligent or uart"},
    {"--midi-in", "a SOURCE such as hw:1,0, a device node, a file, -, demo or seq"},
    {"-p", "a PORT such as 20:0, a sequencer port's name or hw:1,0"},
    {"--thru", "a PORT such as 24:0 or hw:2,0, a device node or a FIFO"},
    {"--baud", "31250 or 38400"},
    {"--speed", "a factor between 0.01 and 100"},
    {"--printer", "a device, a file, or lp:QUEUE for CUPS"},
    {"--record", "a FILE: .mid, .syx, or any other name for the raw bytes"},
    {"--format", "lines, messages or json"},
    {"--hide", "a comma list of the kinds that --help lists"},
    {"--channel", "channels 1 to 16 and ranges, as 1,10 or 1-4"},
    {"--middle-c", "C3 or C4"},
};

std::string_view TakesOf(std::string_view option) {
  for (const OptionValue& value : kOptionValues) {
    if (value.Name == option) return value.Takes;
  }
  return "a value";
}

// The values given as text, each option's as often as it was given, checked here so that every
// error is in plain words.
struct RawValues {
  std::vector<std::string> Interface;
  std::vector<std::string> Emulate;
  std::vector<std::string> Baud;
  std::vector<std::string> Speed;
  std::vector<std::string> MidiIns;
  std::vector<std::string> Thru;
  std::vector<std::string> Port;
  std::vector<std::string> Printer;
  std::vector<std::string> Record;
  std::vector<std::string> Format;
  std::vector<std::string> Hide;
  std::vector<std::string> Channel;
  std::vector<std::string> MiddleC;
};

// The one value of an option that may be given once, in `value` (left as it is when the option
// is not given). Returns the usage error of an option given twice or with an empty value.
std::string TakeOne(const std::vector<std::string>& values, std::string_view option,
                    std::string& value) {
  if (values.size() > 1) {
    return std::string(option) + " is given more than once: give it once, with " +
           std::string(TakesOf(option));
  }
  if (values.empty()) return {};
  if (values.front().empty()) {
    return std::string(option) + " needs a value: " + std::string(TakesOf(option));
  }
  value = values.front();
  return {};
}

// Returns the usage error of an option that may be given several times when one of its values
// is empty.
std::string CheckNoneEmpty(const std::vector<std::string>& values, std::string_view option) {
  for (const std::string& value : values) {
    if (value.empty())
      return std::string(option) + " needs a value: " + std::string(TakesOf(option));
  }
  return {};
}

// Returns the usage error, or an empty string when every value is good.
std::string CheckValues(const RawValues& raw, CommandLine& line) {
  std::string interface, emulate, baud, speed, port, printer, record, format, channel, middleC;
  for (const auto& [values, option, value] :
       {std::tuple{&raw.Interface, "--interface", &interface},
        std::tuple{&raw.Emulate, "--emulate", &emulate}, std::tuple{&raw.Baud, "--baud", &baud},
        std::tuple{&raw.Speed, "--speed", &speed}, std::tuple{&raw.Port, "-p", &port},
        std::tuple{&raw.Printer, "--printer", &printer},
        std::tuple{&raw.Record, "--record", &record}, std::tuple{&raw.Format, "--format", &format},
        std::tuple{&raw.Channel, "--channel", &channel},
        std::tuple{&raw.MiddleC, "--middle-c", &middleC}}) {
    if (std::string error = TakeOne(*values, option, *value); !error.empty()) return error;
  }
  for (const auto& [values, option] :
       {std::pair{&raw.MidiIns, "--midi-in"}, std::pair{&raw.Thru, "--thru"},
        std::pair{&raw.Hide, "--hide"}}) {
    if (std::string error = CheckNoneEmpty(*values, option); !error.empty()) return error;
  }
  if (!interface.empty()) {
    const std::string value = Lower(interface);
    if (value == "hw") {
      line.Interface = InterfaceChoice::Hardware;
    } else if (value == "emulated") {
      line.Interface = InterfaceChoice::Emulated;
    } else {
      return "--interface must be hw or emulated, not " + interface;
    }
  }
  if (!emulate.empty()) {
    const std::string value = Lower(emulate);
    if (value == "intelligent") {
      line.Emulation = EmulatedBehaviour::Intelligent;
    } else if (value == "uart") {
      line.Emulation = EmulatedBehaviour::UartOnlyClone;
    } else {
      return "--emulate must be intelligent or uart, not " + emulate;
    }
  }
  if (!baud.empty()) {
    if (baud != "31250" && baud != "38400") return "--baud must be 31250 or 38400, not " + baud;
    line.Baud = std::stoi(baud);
  }
  if (!speed.empty()) {
    double factor = 0;
    if (!CLI::detail::lexical_cast(speed, factor) || !(factor >= kSlowest && factor <= kFastest)) {
      return "--speed must be between 0.01 and 100, not " + speed;
    }
    line.Speed = factor;
  }
  if (!printer.empty()) line.Printer = printer;
  if (!record.empty()) line.Record = record;
  std::vector<std::string> inputs;
  for (const std::string& value : raw.MidiIns) {
    for (std::string& input : SplitInputList(value)) inputs.push_back(std::move(input));
  }
  if (!port.empty()) {
    if (!raw.MidiIns.empty()) return "-p and --midi-in both name the input: give one of them";
    const std::vector<std::string> ports = SplitInputList(port);
    std::string error;
    if (ports.empty()) MidiInOfPort("", error);
    if (!error.empty()) return error;
    for (const std::string& each : ports) {
      inputs.push_back(MidiInOfPort(each, error));
      if (!error.empty()) return error;
    }
  }
  for (const std::string& value : raw.Thru) {
    const std::vector<std::string> targets = SplitInputList(value);
    if (targets.empty()) {
      return "--thru needs a port: CLIENT:PORT, a sequencer port's name, hw:CARD,DEVICE, a device "
             "node or a FIFO";
    }
    for (const std::string& each : targets) {
      std::string error;
      struct stat info {};
      const bool file = ::stat(each.c_str(), &info) == 0;  // a device node or FIFO here
      std::string thru = file ? each : MidiInOfPort(each, error);
      if (!error.empty()) return "--thru " + error.substr(3);
      // A name stays as it is: a sequencer port's, or a file's that is not there, as the thru
      // finds when it opens it.
      const std::size_t colon = each.find(':');
      const bool address = colon != std::string::npos && AllDigits(each.substr(0, colon)) &&
                           AllDigits(each.substr(colon + 1));
      if (!address && thru == "seq:" + each) thru = each;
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
  if (!format.empty()) {
    const std::string value = Lower(format);
    if (value == "lines") {
      line.Format = DumpFormat::Lines;
    } else if (value == "messages") {
      line.Format = DumpFormat::Messages;
    } else if (value == "json") {
      line.Format = DumpFormat::Json;
    } else {
      return "--format must be lines, messages or json, not " + format;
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
  if (!channel.empty()) {
    if (std::string error = midi::ParseChannels(channel, line.Filter); !error.empty()) {
      return error;
    }
  }
  if (!middleC.empty()) {
    const std::optional<midi::NoteNaming> naming = midi::NoteNamingFromText(middleC);
    if (!naming) return "--middle-c must be C3 or C4, not " + middleC;
    line.Naming = *naming;
  }
  return {};
}

// What a --midi-in value may be, as far as the options that apply to some inputs only care: a
// path that is not there yet may be anything, and opening it says what is wrong with it.
struct InputMay {
  bool BeSerial = false;  // a character device: a serial port opened at --baud
  bool BePaced = false;   // a file or the demo, replayed at --speed
};

InputMay WhatInputMayBe(const std::string& input) {
  if (input == "demo") return {false, true};
  if (!MayNameAFile(input)) return {};
  struct stat info {};
  if (::stat(input.c_str(), &info) != 0) return {true, true};
  return {S_ISCHR(info.st_mode), S_ISREG(info.st_mode)};
}

// Returns the usage error of options that do nothing with the others given, or an empty string.
std::string CheckOptionsApply(const RawValues& raw, const CommandLine& line, const CLI::App& app) {
  const auto given = [&app](const char* option) { return app.count(option) > 0; };
  if (line.List) {
    for (const char* option : {"--dump", "--midi-in", "--port", "--thru", "--record", "--force",
                               "--printer", "--annotate", "--hide", "--channel", "--speed",
                               "--baud", "--interface", "--emulate", "--middle-c"}) {
      if (given(option)) {
        return std::string(option == std::string_view("--port") ? "-p" : option) +
               " does not go with --list, which lists the MIDI inputs and exits";
      }
    }
    return {};
  }
  if (line.Dump && line.Annotate) {
    return "--annotate fills a column of the screen and cannot be used with --dump";
  }
  if (line.Dump && given("--printer")) {
    return "--printer is where the monitor's Print goes and cannot be used with --dump";
  }
  if (line.Dump && given("--middle-c") && line.Format == DumpFormat::Lines) {
    return "--middle-c names the notes of --format messages or json and of --annotate, not "
           "--dump's event lines";
  }
  if (line.Force && !line.Record)
    return "--force lets --record overwrite its file and needs --record";
  if (given("--emulate") && line.Interface == InterfaceChoice::Hardware) {
    return "--emulate chooses what the built-in emulation is and cannot be used with --interface "
           "hw";
  }
  std::vector<std::string> inputs;
  if (line.MidiIn) inputs.push_back(*line.MidiIn);
  inputs.insert(inputs.end(), line.MoreMidiIns.begin(), line.MoreMidiIns.end());
  const auto any = [&inputs](bool InputMay::*may) {
    return std::any_of(inputs.begin(), inputs.end(),
                       [may](const std::string& input) { return WhatInputMayBe(input).*may; });
  };
  if (!raw.Baud.empty() && !any(&InputMay::BeSerial)) {
    return "--baud is the speed of a serial port and needs one as the input, as --midi-in "
           "/dev/ttyUSB0";
  }
  if (!raw.Speed.empty() && !any(&InputMay::BePaced)) {
    return "--speed paces the replay of a file or the demo and needs one as the input, as "
           "--midi-in song.mid";
  }
  return {};
}

// The usage error of the first argument that the parser did not take: an option it does not
// know (with the option meant, where the argument starts one option's name alone or differs
// from it in case only) or a word that no option takes.
std::string ExtraArgumentError(const CLI::App& app) {
  std::vector<std::string> extras = app.remaining();
  std::erase(extras, "--");
  if (extras.empty()) return "an argument that no option takes";
  const std::string& first = extras.front();
  if (!first.starts_with("-") || first == "-") {
    return "varnelodium takes options only, not " + first + " (a MIDI input is --midi-in FILE)";
  }
  const std::string given = Lower(first.substr(0, first.find('=')));
  std::vector<std::string> meant;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      const std::string full = "--" + name;
      if (full == given || (given.size() > 2 && full.starts_with(given))) meant.push_back(full);
    }
  }
  if (meant.size() == 1) return first + " is not an option; did you mean " + meant.front() + "?";
  return first + " is not an option of varnelodium; --help lists them";
}

// The usage error of an option given without its value, or a flag given one. `what` is the
// parser's own message, which names the option, with its dashes or without.
std::string OptionValueError(const CLI::App& app, const std::string& what) {
  std::string word;
  for (std::size_t at = 0; at <= what.size(); ++at) {
    const auto c = at < what.size() ? static_cast<unsigned char>(what[at]) : ' ';
    if (std::isalnum(c) || c == '-') {
      word += static_cast<char>(c);
      continue;
    }
    const std::string name = word.substr(std::min(word.find_first_not_of('-'), word.size()));
    word.clear();
    for (const CLI::Option* option : app.get_options()) {
      if (name.empty() || (!option->check_lname(name) && !option->check_sname(name))) continue;
      const std::string shown =
          option->get_lnames().front() == "port" ? "-p" : "--" + option->get_lnames().front();
      if (option->get_expected_max() == 0) return shown + " takes no value";
      return shown + " needs a value: " + std::string(TakesOf(shown));
    }
  }
  return "the options cannot be read; --help lists them";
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

  // Every option with a value takes one value each time it is given; CheckValues says which may
  // be given more than once.
  const auto valueOption = [&app](const char* names, std::vector<std::string>& values,
                                  const char* help, const char* text) {
    app.add_option(names, values, help)
        ->option_text(text)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  };
  valueOption("--interface", raw.Interface, "the MPU-401 at 0x330, or the emulation",
              "hw|emulated");
  valueOption("--emulate", raw.Emulate, "a full MPU-401, or a UART-only clone", "intelligent|uart");
  valueOption("--midi-in", raw.MidiIns, "the MIDI input(s) of the emulation (below)", "SOURCE");
  valueOption("-p,--port", raw.Port, "the MIDI input is this port (below)", "PORT");
  valueOption("--thru", raw.Thru, "pass every byte of the input on to PORT (below)", "PORT");
  valueOption("--baud", raw.Baud, "serial port speed: 31250 (default) or 38400", "RATE");
  valueOption("--speed", raw.Speed, "replay speed of files and demo (2 = double)", "FACTOR");
  valueOption("--printer", raw.Printer,
              "printer device or file (default /dev/lp0), or\n"
              "lp:QUEUE for CUPS",
              "PATH");
  valueOption("--record", raw.Record, "keep what arrives in FILE (.mid, .syx, raw)", "FILE");
  app.add_flag("--force", line.Force, "let --record overwrite an existing FILE");
  app.add_flag("--dump", line.Dump, "no screen: what arrives to standard output");
  valueOption("--format", raw.Format,
              "--dump's lines: event lines (default), one a\n"
              "message, or JSON Lines",
              "lines|messages|json");
  valueOption("--hide", raw.Hide, "hide these kinds of message (below)", "KINDS");
  valueOption("--channel", raw.Channel, "only the channel messages of these channels", "LIST");
  valueOption("--middle-c", raw.MiddleC, "the name of note 60 (C4 by default)", "C3|C4");
  app.add_flag("-q,--quiet", line.Quiet, "no start-up line on standard error");
  app.add_flag("-l,--list", line.List, "list this machine's MIDI inputs and exit");
  app.add_flag("--annotate", line.Annotate, "screen: what each message says (key A)");
  // A flag given a value (--dump=yes) is an error, not a way to switch it off.
  for (CLI::Option* option : app.get_options()) option->disable_flag_override();

  std::string error;
  try {
    app.parse(argc, argv);
    error = CheckValues(raw, line);
    if (error.empty()) error = CheckOptionsApply(raw, line, app);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return {std::nullopt, 0};
  } catch (const CLI::CallForVersion&) {
    std::fprintf(out, "%s\n", app.version().c_str());
    return {std::nullopt, 0};
  } catch (const CLI::ExtrasError&) {
    error = ExtraArgumentError(app);
  } catch (const CLI::ParseError& parseError) {
    error = OptionValueError(app, parseError.what());
  }
  if (!error.empty()) {
    std::fprintf(err, "varnelodium: %s\nTry 'varnelodium --help' for the options.\n",
                 TerminalSafeHere(error).c_str());
    return {std::nullopt, 2};
  }
  if (line.MidiIn && line.Interface == InterfaceChoice::Automatic) {
    line.Interface = InterfaceChoice::Emulated;
  }
  return {line, 0};
}

}  // namespace varnelodium
