// The whole program in-process: the built-in interface emulation behind a recorder, a MIDI input
// held in memory, a scripted terminal input and a clock that only moves when the program waits.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "control/program_state.h"
#include "control/run.h"
#include "control/startup.h"
#include "driver/emulation/emulated_mpu401.h"
#include "driver/emulation/memory_source.h"
#include "monitor/screen_sink.h"
#include "support/console_text.h"
#include "support/fake_clock.h"
#include "support/fake_input.h"
#include "support/recording_ports.h"
#include "support/tmux_session.h"

namespace varnelodium::testing {

class ProgramFixture {
 public:
  explicit ProgramFixture(EmulatedBehaviour behaviour = EmulatedBehaviour::Intelligent,
                          bool mouse = false)
      : input(mouse) {
    auto memory = std::make_unique<MemorySource>(
        std::vector<std::uint8_t>{}, MemorySourceOptions{.EndWhenDrained = false, .Live = true});
    source = memory.get();
    emulation = std::make_unique<EmulatedMpu401>(clock, std::move(memory), behaviour);
    ports = std::make_unique<RecordingPorts>(*emulation);
    state.Io.Time = &clock;
    state.Io.Wait = &clock;
    state.Io.Input = &input;
    ConnectPlatform(state, ports.get(), emulation.get());
    state.Monitor.Out = &screen;
    state.Screen.Mouse.Installed = mouse;
    state.Monitor.Log.Path = dir.File("monitor.dat");
    state.Monitor.Print.Path = dir.File("printer.txt");
    WriteFile(state.Monitor.Print.Path, "");
  }

  // Runs the program from start-up until it ends; the end is kept in `end`.
  void Run() {
    end = RunUntilEnd(state, [this] { StartUp(state); });
  }

  // A script step that feeds MIDI bytes into the interface's MIDI In.
  Check Midi(const std::vector<std::uint8_t>& bytes) {
    return [this, bytes] { source->Add(bytes, clock.Now()); };
  }
  // The cells of row 24 from `first` to `last` (columns from 1) all have attribute `attr`.
  bool SlotCells(int first, int last, std::uint8_t attr) const {
    for (int column = first; column <= last; ++column) {
      if (state.Screen.Console.Cells[23][column - 1].Attr != attr) return false;
    }
    return true;
  }
  std::string Row(int row) const { return testing::RowText(state.Screen.Console, row); }

  TempDir dir;
  FakeClock clock;
  MemorySource* source = nullptr;
  std::unique_ptr<EmulatedMpu401> emulation;
  std::unique_ptr<RecordingPorts> ports;
  FakeInput input;
  ProgramState state;
  ScreenSink screen{state.Screen};
  std::optional<ProgramEnd> end;
};

inline const std::vector<std::uint8_t> kVersionQuery = {0xFF, 0xAC, 0xAD};
inline const std::vector<std::uint8_t> kBurst = {0xFF, 0x89, 0x37, 0x87, 0x38, 0x90, 0xDF};

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace varnelodium::testing
