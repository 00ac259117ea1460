#include "control/application.h"

#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "control/command_line.h"
#include "control/dump_loop.h"
#include "control/event_loop.h"
#include "control/failure.h"
#include "control/input_listing.h"
#include "control/privileges.h"
#include "control/program_state.h"
#include "control/run.h"
#include "control/signals.h"
#include "control/standard_descriptors.h"
#include "control/startup.h"
#include "control/system_clock.h"
#include "core/safe_text.h"
#include "driver/emulation/emulated_mpu401.h"
#include "driver/midi_in/input_kinds.h"
#include "driver/midi_in/input_list.h"
#include "driver/midi_in/merged_source.h"
#include "driver/midi_in/open_source.h"
#include "driver/midi_in/thru.h"
#include "driver/ports/port_access.h"
#include "monitor/cups_job.h"
#include "monitor/dump_sink.h"
#include "monitor/message_sink.h"
#include "monitor/screen_sink.h"
#include "screen/terminal/terminal.h"

namespace varnelodium {

namespace {

// What the program runs on: real hardware's ports, or the emulation with its MIDI input.
struct Interface {
  std::unique_ptr<PortBackend> Hardware;
  std::unique_ptr<EmulatedMpu401> Emulation;
  std::string Choice;  // one line for the user: which and why
  InputAdvice Advice;  // what the screen says about an input that shows nothing yet

  PortBackend* Ports() const {
    return Emulation ? static_cast<PortBackend*>(Emulation.get()) : Hardware.get();
  }
};

// A reason the program cannot start, for standard error, exit status 1.
class StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the input `value` is opened for `line`.
SourceOptions OptionsFor(const std::string& value, const CommandLine& line) {
  // Only --format's messages and the record read each message's time.
  const bool times = line.Format != DumpFormat::Lines || line.Record.has_value();
  return {value, line.Speed, line.Dump, line.Baud, times};
}

// Several inputs, merged message by message; each message's source is the input's own tag or the
// value that names it.
std::unique_ptr<MidiSource> OpenMergedInputs(const CommandLine& line) {
  std::vector<NamedSource> inputs;
  std::vector<std::string> values{*line.MidiIn};
  values.insert(values.end(), line.MoreMidiIns.begin(), line.MoreMidiIns.end());
  for (const std::string& value : values) {
    std::unique_ptr<MidiSource> source = OpenMidiSource(OptionsFor(value, line));
    std::string tag = source->SourceTag();
    if (tag.empty()) tag = value;
    inputs.push_back({std::move(source), std::move(tag)});
  }
  return std::make_unique<MergedSource>(std::move(inputs));
}

std::unique_ptr<MidiSource> DefaultSource(const CommandLine& line, std::string& why) {
  if (line.MidiIn && !line.MoreMidiIns.empty()) return OpenMergedInputs(line);
  if (line.MidiIn) {
    return OpenMidiSource(OptionsFor(*line.MidiIn, line));
  }
  if (SequencerAvailable()) {
    why = " (the default when the ALSA sequencer is there)";
    return MakeSequencerSource("seq");
  }
  why = " (no --midi-in given and no ALSA sequencer here): varnelodium --list shows the inputs";
  return nullptr;
}

Interface UseEmulation(const CommandLine& line, Clock& clock, const std::string& reason) {
  std::string why;
  std::unique_ptr<MidiSource> source = DefaultSource(line, why);
  Interface chosen;
  if (source == nullptr) {
    chosen.Advice = NoInputAdvice();
  } else if (const std::string port = source->WaitingPort(); !port.empty()) {
    chosen.Advice = ConnectAdvice(port);
    why += "; aconnect -l lists the ports to connect to it";
  }
  std::shared_ptr<ThruPorts> thru;
  if (!line.Thru.empty()) {
    std::vector<std::unique_ptr<ThruOutput>> outputs;
    for (const std::string& value : line.Thru) outputs.push_back(OpenThruOutput(value, line.Baud));
    thru = std::make_shared<ThruPorts>(std::move(outputs));
    source = WithThru(std::move(source), thru);
  }
  const std::string input = source ? source->Describe() : std::string("nothing");
  chosen.Emulation = std::make_unique<EmulatedMpu401>(clock, std::move(source), line.Emulation);
  chosen.Emulation->HoldInputOutsideUart(line.Dump);
  // What the program sends to the interface's MIDI Out (Play's Start and Stop) goes thru too.
  if (thru) {
    chosen.Emulation->SetMidiOut(
        [thru](std::span<const std::uint8_t> bytes) { thru->Send(bytes); });
  }
  chosen.Choice = std::string("interface: ") + chosen.Emulation->Describe() + reason +
                  "; MIDI input: " + input + why;
  return chosen;
}

Interface ChooseInterface(const CommandLine& line, ProgramState& state) {
  if (line.Interface == InterfaceChoice::Emulated) {
    // No port access is wanted: a start through sudo gives up root before the input is opened.
    GiveUpPrivileges();
    return UseEmulation(line, *state.Io.Time, line.MidiIn ? "" : " (chosen with --interface)");
  }
  PortAccess access = OpenPortAccess();
  if (access.Backend) {
    ConnectPlatform(state, access.Backend.get(), nullptr);
    const ProbeResult probe =
        ProbeInterface(state.Driver, line.Interface == InterfaceChoice::Hardware);
    ConnectPlatform(state, nullptr, nullptr);
    if (probe.Answers) {
      GiveUpPrivileges();
      Interface chosen;
      chosen.Choice = std::string("interface: ") + access.Backend->Describe();
      chosen.Hardware = std::move(access.Backend);
      return chosen;
    }
    access.Failure = probe.Reason;
    access.Brief = probe.Brief;
  }
  // Port access that was granted is given up with the hardware; no file is opened as root.
  GiveUpPrivileges();
  if (line.Interface == InterfaceChoice::Hardware) {
    throw StartError("--interface hw: " + access.Failure);
  }
  return UseEmulation(line, *state.Io.Time, " (no MPU-401: " + access.Brief + ")");
}

void ReportLosses(const Interface& chosen) {
  if (!chosen.Emulation || chosen.Emulation->Source() == nullptr) return;
  const std::uint64_t lost = chosen.Emulation->Source()->Lost();
  if (lost > 0) {
    std::fprintf(stderr,
                 "varnelodium: %llu bytes of MIDI input were lost before they reached the "
                 "interface (the input overran)\n",
                 static_cast<unsigned long long>(lost));
  }
}

// The --midi-in value whose file is the file of --record, by whatever name (a link, standard
// input), or nothing.
std::optional<std::string> InputThatIsTheRecord(const CommandLine& line) {
  struct stat record {};
  if (::stat(line.Record->c_str(), &record) != 0) return std::nullopt;
  std::vector<std::string> values;
  if (line.MidiIn) values.push_back(*line.MidiIn);
  values.insert(values.end(), line.MoreMidiIns.begin(), line.MoreMidiIns.end());
  for (const std::string& value : values) {
    struct stat input {};
    const bool named = value == "-" ? ::fstat(0, &input) == 0
                                    : MayNameAFile(value) && ::stat(value.c_str(), &input) == 0;
    if (named && input.st_dev == record.st_dev && input.st_ino == record.st_ino) return value;
  }
  return std::nullopt;
}

// Opens the file of --record and puts it on MIDI In: the emulation's input, or what the driver
// reads from real hardware in UART mode. Returns the exit status when the program cannot go on:
// 2 for a file that exists (without --force) or that is an input, 1 for a failure.
int OpenRecord(const CommandLine& line, ProgramState& state, const Interface& chosen,
               MonoTime opened) {
  if (const std::optional<std::string> input = InputThatIsTheRecord(line)) {
    std::fprintf(stderr,
                 "varnelodium: --record %s is also an input of this run (--midi-in %s), which "
                 "recording into it would destroy; record into another file\n",
                 line.Record->c_str(), input->c_str());
    return 2;
  }
  state.Monitor.Record.SetFilter(line.Filter);
  try {
    state.Monitor.Record.Open(*line.Record, line.Force, opened);
  } catch (const RecordFileExists& error) {
    std::fprintf(stderr, "varnelodium: %s\n", TerminalSafeHere(error.what()).c_str());
    return 2;
  } catch (const ProgramEnd& end) {
    ReportEnd(end);
    return end.ExitStatus;
  }
  if (chosen.Emulation) {
    chosen.Emulation->TapInput(&state.Monitor.Record);
  } else {
    state.Driver.Tap = &state.Monitor.Record;
  }
  return 0;
}

// The end of --dump: the end reported once everything is released, then standard output
// written out. After a terminating signal whatever could not be written is dropped (standard
// output is /dev/null then, unless it is a file), and the status is the signal's.
int EndDump(const ProgramEnd& end) {
  ReportEnd(end);
  if (end.ExitStatus > 128) {
    std::fflush(stdout);
    return end.ExitStatus;
  }
  if (std::fflush(stdout) != 0 || ferror(stdout)) {
    if (errno == EPIPE) return 141;  // the reader went away, as a pipe's writer ends then
    std::fprintf(stderr, "varnelodium: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return end.ExitStatus;
}

// --dump: the same interface and driver, with the decoder's event lines or the parser's messages
// on standard output. Its buffer is written out before every wait, and filled in between.
int RunDump(ProgramState& state, const CommandLine& line, MonoTime opened) {
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  DumpSink sink(stdout);
  state.Monitor.Out = &sink;
  std::unique_ptr<MessageSink> messages;
  if (line.Format != DumpFormat::Lines) {
    messages = std::make_unique<MessageSink>(stdout, line.Format, line.Filter, line.Naming);
    if (state.Driver.Input != nullptr) messages->SetSources(state.Driver.Input->Sources());
  }
  DropOutputOnSignal();
  const ProgramEnd end = RunUntilEnd(state, [&state, &messages, opened] {
    DriverState& driver = state.Driver;
    SetInterfaceValues(driver);
    InitControllerNames(state.Monitor.Controllers);
    Int16 ignored = 0;
    SendCommand(driver, CmdReset, ignored);
    SendCommand(driver, CmdUartMode, ignored);
    DumpUntilTheInputEnds(state, messages.get(), opened);
  });
  return EndDump(end);
}

// Whether standard input brings data that --dump can take as its input: a pipe or a file.
bool StandardInputHasData() {
  struct stat info {};
  return ::fstat(0, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode));
}

int RunScreen(ProgramState& state, const CommandLine& line) {
  std::unique_ptr<Terminal> terminal;
  try {
    terminal = Terminal::OpenProcessTerminal();
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "varnelodium: %s\n", TerminalSafeHere(error.what()).c_str());
    return 1;
  }
  state.Io.Input = terminal.get();
  state.Io.Screen = terminal.get();
  state.Screen.Mouse.Installed = terminal->HasMouse();
  ScreenSink sink(state.Screen, midi::FilterText(line.Filter));
  sink.SetAnnotate(line.Annotate);
  sink.SetNaming(line.Naming);
  state.Monitor.Out = &sink;
  const ProgramEnd end = RunUntilEnd(state, [&state] { StartUp(state); });
  ReportEnd(end);
  return end.ExitStatus;
}

}  // namespace

int RunApplication(int argc, char** argv) {
  // Nothing can be said where even standard error is missing and cannot be made.
  if (!OpenClosedStandardDescriptors()) return 1;
  // Only the character type, for the terminal and the names of devices: numbers and times stay
  // in the C locale's form.
  std::setlocale(LC_CTYPE, "");
  ParsedCommandLine parsed = ParseCommandLine(argc, argv, stdout, stderr);
  if (!parsed.Line) return parsed.ExitStatus;
  CommandLine& line = *parsed.Line;
  if (line.List) {
    // The inputs are looked for as the user, never with the ids of sudo or a set-ID install.
    try {
      GiveUpPrivileges();
    } catch (const PrivilegeError& error) {
      std::fprintf(stderr, "varnelodium: %s\n", TerminalSafeHere(error.what()).c_str());
      return 1;
    }
    return ListMidiInputs(stdout, line.Format == DumpFormat::Json);
  }
  if (const std::string error = ImplyDumpInput(line, StandardInputHasData()); !error.empty()) {
    std::fprintf(stderr, "varnelodium: %s\nTry 'varnelodium --help' for the options.\n",
                 error.c_str());
    return 2;
  }

  if (line.MidiIn) {
    std::vector<std::string> inputs{*line.MidiIn};
    inputs.insert(inputs.end(), line.MoreMidiIns.begin(), line.MoreMidiIns.end());
    if (const std::string loop = ThruThatIsAnInput(line.Thru, inputs); !loop.empty()) {
      std::fprintf(stderr, "varnelodium: %s\n", loop.c_str());
      return 2;
    }
  }

  ProgramState state;
  SystemClock clock;
  EventLoop loop(state);
  state.Io.Time = &clock;
  state.Io.Wait = &loop;
  state.Monitor.Print.Path = line.Printer;
  state.Monitor.Filter = line.Filter;
  state.PassesThru = !line.Thru.empty();
  Interface chosen;
  try {
    chosen = ChooseInterface(line, state);
  } catch (const ThruLoopError& error) {
    std::fprintf(stderr, "varnelodium: %s\n", error.what());
    return 2;
  } catch (const std::runtime_error& error) {  // StartError, SourceError, PrivilegeError
    std::fprintf(stderr, "varnelodium: %s\n", TerminalSafeHere(error.what()).c_str());
    return 1;
  }
  // A CUPS queue that is not there, or a CUPS that is not running, ends the program before
  // anything is shown or recorded; a terminating signal cuts the question short.
  if (const std::optional<std::string> queue = CupsQueueOf(line.Printer)) {
    InstallSignalHandlers();
    const CupsCheck check = CheckCupsQueue(*queue, kCupsCheckBound, SignalDescriptor());
    if (check.Interrupted) {
      const std::optional<ProgramEnd> signalled = SignalEnd();
      return signalled ? signalled->ExitStatus : 1;
    }
    if (check.Failure) {
      ReportEnd(ProgramEnd{1, std::string(check.Failure.Text), check.Failure.Detail});
      return 1;
    }
  }
  const MonoTime opened = clock.Now();
  // The record is opened after the privilege drop above, as the invoking user, and its time
  // begins with the input's, as the times of --format do.
  if (line.Record) {
    const int refused = OpenRecord(line, state, chosen, opened);
    if (refused != 0) return refused;
  }
  ConnectPlatform(state, chosen.Ports(), chosen.Emulation.get());
  state.Advice = std::move(chosen.Advice);
  // The emulation answers at once, and its status read with nothing waiting asks the MIDI input
  // (a read() of a device or FIFO): the driver's waits go straight to blocking on the input.
  if (chosen.Emulation) state.Driver.Bounds.SpinPolls = 0;
  // Stays on the terminal after the program has ended.
  if (!line.Quiet)
    std::fprintf(stderr, "varnelodium: %s\n", TerminalSafeHere(chosen.Choice).c_str());
  InstallSignalHandlers();
  // A busy printer's wait ends at a terminating signal, as every other wait does.
  state.Monitor.Print.StopDescriptor = SignalDescriptor();
  state.Monitor.Print.Stop = EndIfSignalled;
  const int status = line.Dump ? RunDump(state, line, opened) : RunScreen(state, line);
  ReportLosses(chosen);
  if (line.Record)
    std::fprintf(stderr, "varnelodium: %s\n",
                 TerminalSafeHere(state.Monitor.Record.Summary()).c_str());
  return status;
}

}  // namespace varnelodium
