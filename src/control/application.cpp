#include "control/application.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "control/command_line.h"
#include "control/failure.h"
#include "control/monitor_mode.h"
#include "control/program_state.h"
#include "control/signals.h"
#include "control/startup.h"
#include "control/system_clock.h"
#include "driver/emulated_mpu401.h"
#include "driver/midi_in/input_list.h"
#include "driver/midi_in/open_source.h"
#include "driver/port_access.h"
#include "routines/terminal.h"

namespace varnelodium {

namespace {

// What the program runs on: the interface's ports and, for the emulation, its MIDI input.
struct Interface {
  std::unique_ptr<PortBackend> Ports;
  EmulatedMpu401* Emulation = nullptr;  // the same object as Ports, when it is the emulation
  std::string Choice;                   // one line for the user: which and why
};

// A reason the program cannot start, for standard error, exit status 1.
class StartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::unique_ptr<MidiSource> DefaultSource(const CommandLine& line, std::string& why) {
  if (line.MidiIn) {
    SourceOptions options{*line.MidiIn, line.Speed, line.Dump, line.Baud};
    return OpenMidiSource(options);
  }
  if (SequencerAvailable()) {
    why = " (the default when the ALSA sequencer is there)";
    return MakeSequencerSource("seq");
  }
  why = " (no --midi-in given and no ALSA sequencer here)";
  return nullptr;
}

Interface UseEmulation(const CommandLine& line, Clock& clock, const std::string& reason) {
  std::string why;
  std::unique_ptr<MidiSource> source = DefaultSource(line, why);
  const std::string input = source ? source->Describe() : std::string("nothing");
  const EmulatedBehaviour behaviour = line.Emulation == EmulationKind::UartOnly
                                          ? EmulatedBehaviour::UartOnlyClone
                                          : EmulatedBehaviour::Intelligent;
  auto emulation = std::make_unique<EmulatedMpu401>(clock, std::move(source), behaviour);
  emulation->HoldInputOutsideUart(line.Dump);
  Interface chosen;
  chosen.Emulation = emulation.get();
  chosen.Choice =
      std::string("interface: ") + emulation->Describe() + reason + "; MIDI input: " + input + why;
  chosen.Ports = std::move(emulation);
  return chosen;
}

Interface ChooseInterface(const CommandLine& line, ProgramState& state) {
  if (line.Interface == InterfaceChoice::Emulated) {
    // No port access is wanted: a start through sudo gives up root before the input is opened.
    DropPrivilegesToInvokingUser();
    return UseEmulation(line, *state.Io.Time, line.MidiIn ? "" : " (chosen with --interface)");
  }
  PortAccess access = OpenPortAccess();
  if (access.Backend) {
    state.Io.Ports = access.Backend.get();
    const ProbeResult probe = ProbeInterface(state, line.Interface == InterfaceChoice::Hardware);
    state.Io.Ports = nullptr;
    if (probe.Answers) {
      DropPrivilegesToInvokingUser();
      Interface chosen;
      chosen.Choice = std::string("interface: ") + access.Backend->Describe();
      chosen.Ports = std::move(access.Backend);
      return chosen;
    }
    access.Failure = probe.Reason;
  }
  // Port access that was granted is given up with the hardware; no file is opened as root.
  DropPrivilegesToInvokingUser();
  if (line.Interface == InterfaceChoice::Hardware) {
    throw StartError("--interface hw: " + access.Failure);
  }
  return UseEmulation(line, *state.Io.Time, " (no MPU-401 at 0x330: " + access.Failure + ")");
}

void ReportLosses(const Interface& chosen) {
  if (chosen.Emulation == nullptr || chosen.Emulation->Source() == nullptr) return;
  const std::uint64_t lost = chosen.Emulation->Source()->Lost();
  if (lost > 0) {
    std::fprintf(stderr,
                 "varnelodium: %llu bytes of MIDI input were lost before they reached the "
                 "interface (the input overran)\n",
                 static_cast<unsigned long long>(lost));
  }
}

// Every way out of a run: the end is reported after everything is released.
int Finish(ProgramState& state, ProgramEnd end) {
  SetEnding();
  ReleaseEverything(state, end);
  ReportEnd(end);
  return end.ExitStatus;
}

// Anything else that unwinds the run (a MIDI input that cannot be read any more, say) ends it
// the same clean way, with its message.
ProgramEnd Unexpected(const std::exception& error) {
  return ProgramEnd{1, error.what(), {}};
}

// The end of --dump: everything released, then standard output written out.
int EndDump(ProgramState& state, const ProgramEnd& end) {
  const int status = Finish(state, end);
  if (std::fflush(stdout) != 0 || ferror(stdout)) {
    if (errno == EPIPE) return 141;  // the reader went away, as a pipe's writer ends then
    std::fprintf(stderr, "varnelodium: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}

// --dump: the same interface, driver and decoder, with the event lines on standard output.
int RunDump(ProgramState& state) {
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  state.Io.Dump = stdout;
  try {
    SetInterfaceValues(state);
    InitControllerNames(state);
    Int16 ignored = 0;
    SendCommand(state, CmdReset, ignored);
    SendCommand(state, CmdUartMode, ignored);
    for (;;) {
      if (DataWaiting(state)) {
        DecodeMessage(state);
        EndIfSignalled();
        if (ferror_unlocked(stdout)) break;
      } else if (state.Io.Ports->InputExhausted()) {
        break;
      } else {
        IdleWait(state, true);
      }
    }
    throw ProgramEnd{0, {}, {}};
  } catch (const ProgramEnd& end) {
    return EndDump(state, end);
  } catch (const std::exception& error) {
    return EndDump(state, Unexpected(error));
  }
}

int RunScreen(ProgramState& state) {
  std::unique_ptr<Terminal> terminal;
  try {
    terminal = Terminal::OpenProcessTerminal();
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "varnelodium: %s\n", error.what());
    return 1;
  }
  state.Io.Input = terminal.get();
  state.Io.Screen = terminal.get();
  state.Mouse.Installed = terminal->HasMouse();
  try {
    StartUp(state);
  } catch (const ProgramEnd& end) {
    return Finish(state, end);
  } catch (const std::exception& error) {
    return Finish(state, Unexpected(error));
  }
}

}  // namespace

int RunApplication(int argc, char** argv) {
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv, stdout, stderr);
  if (!parsed.Line) return parsed.ExitStatus;
  const CommandLine& line = *parsed.Line;
  if (line.List) return ListMidiInputs(stdout);

  ProgramState state;
  SystemClock clock(state);
  state.Io.Time = &clock;
  state.Print.Path = line.Printer;
  Interface chosen;
  try {
    chosen = ChooseInterface(line, state);
  } catch (const std::runtime_error& error) {  // StartError, SourceError, PrivilegeError
    std::fprintf(stderr, "varnelodium: %s\n", error.what());
    return 1;
  }
  state.Io.Ports = chosen.Ports.get();
  // The emulation answers at once, and its status read with nothing waiting asks the MIDI input
  // (a read() of a device or FIFO): the driver's waits go straight to blocking on the input.
  if (chosen.Emulation != nullptr) state.Bounds.SpinPolls = 0;
  // Stays on the terminal after the program has ended.
  std::fprintf(stderr, "varnelodium: %s\n", chosen.Choice.c_str());
  InstallSignalHandlers();
  const int status = line.Dump ? RunDump(state) : RunScreen(state);
  ReportLosses(chosen);
  return status;
}

}  // namespace varnelodium
