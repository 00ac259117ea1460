#include "control/command_line.h"

#include <CLI/CLI.hpp>
#include <map>

namespace varnelodium {

namespace {

constexpr const char* kDescription =
    "Varnelodium: a full-screen MIDI monitor for an MPU-401 MIDI interface.\n"
    "Without an MPU-401 at 0x330 a built-in emulation of the interface is used, fed by\n"
    "the MIDI input that --midi-in names (by default the ALSA sequencer, when there is one).";

constexpr const char* kMidiInHelp = "MIDI input of the emulation (see below)";

constexpr const char* kFooter =
    "SOURCE is a device node (/dev/snd/midiC1D0), a serial port, FIFO or tty; a Standard\n"
    "MIDI File, replayed in real time; any other file, as raw bytes at the MIDI rate; '-'\n"
    "for standard input; 'demo' for a built-in demo stream; or 'seq', 'seq:CLIENT:PORT' or\n"
    "'seq:NAME' for the ALSA sequencer. --list shows the inputs this machine has.\n"
    "\nWithout --interface, the MPU-401 at 0x330 is used when one answers (port access needs\n"
    "root or CAP_SYS_RAWIO), else the built-in emulation. In the monitor, File appends the\n"
    "event lines to monitor.dat in the current directory and Print sends them to the\n"
    "printer.";

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::FILE* out,
                                   std::FILE* err) {
  CommandLine line;
  CLI::App app{kDescription, "varnelodium"};
  app.set_version_flag("--version", "varnelodium " VARNELODIUM_VERSION);
  app.get_formatter()->column_width(30);
  app.footer(kFooter);

  const std::map<std::string, InterfaceChoice> interfaces = {
      {"hw", InterfaceChoice::Hardware}, {"emulated", InterfaceChoice::Emulated}};
  const std::map<std::string, EmulatedBehaviour> emulations = {
      {"intelligent", EmulatedBehaviour::Intelligent}, {"uart", EmulatedBehaviour::UartOnlyClone}};
  app.add_option("--interface", line.Interface, "the MPU-401 at 0x330 or the built-in emulation")
      ->transform(CLI::CheckedTransformer(interfaces, CLI::ignore_case))
      ->option_text("hw|emulated");
  app.add_option("--emulate", line.Emulation, "the emulation: a full MPU-401, or a UART-only clone")
      ->transform(CLI::CheckedTransformer(emulations, CLI::ignore_case))
      ->option_text("intelligent|uart");
  CLI::Option* midiIn =
      app.add_option("--midi-in", line.MidiIn, kMidiInHelp)->option_text("SOURCE");
  app.add_option("--baud", line.Baud, "serial MIDI port speed: 31250 (default) or 38400")
      ->check(CLI::IsMember({31250, 38400}))
      ->option_text("RATE");
  app.add_option("--speed", line.Speed, "replay speed of files and the demo (2 = double)")
      ->check(CLI::PositiveNumber)
      ->option_text("FACTOR");
  app.add_option("--printer", line.Printer, "printer device or file (default /dev/lp0)")
      ->option_text("PATH");
  app.add_flag("--dump", line.Dump, "no screen: event lines to standard output");
  app.add_flag("--list", line.List, "list this machine's MIDI inputs and exit");

  try {
    app.parse(argc, argv);
    if (*midiIn && line.Interface == InterfaceChoice::Hardware) {
      throw CLI::ValidationError("--midi-in",
                                 "feeds the built-in emulation and cannot be used with "
                                 "--interface hw");
    }
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    return {std::nullopt, 0};
  } catch (const CLI::CallForVersion&) {
    std::fprintf(out, "%s\n", app.version().c_str());
    return {std::nullopt, 0};
  } catch (const CLI::ParseError& error) {
    std::fprintf(err, "varnelodium: %s\nTry 'varnelodium --help' for the options.\n", error.what());
    return {std::nullopt, 2};
  }
  if (*midiIn && line.Interface == InterfaceChoice::Automatic) {
    line.Interface = InterfaceChoice::Emulated;
  }
  return {line, 0};
}

}  // namespace varnelodium
