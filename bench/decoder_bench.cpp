// The per-byte path without a terminal: realistic traffic through the built-in interface
// emulation, the real driver and the decoder, into the event line's sinks. Each iteration decodes
// the whole traffic buffer once.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "control/event_loop.h"
#include "control/program_state.h"
#include "control/system_clock.h"
#include "driver/emulation/emulated_mpu401.h"
#include "monitor/dump_sink.h"
#include "monitor/event_line.h"
#include "monitor/log_file.h"
#include "monitor/screen_sink.h"
#include "screen/screen_layout.h"
#include "traffic.h"

namespace varnelodium::bench {
namespace {

constexpr std::size_t kTrafficBytes = std::size_t{1} << 20;

const std::vector<std::uint8_t>& Traffic() {
  static const std::vector<std::uint8_t> traffic = MakeTraffic(kTrafficBytes, TrafficOptions{});
  return traffic;
}

// The traffic buffer once over, again after each Rewind: a live input that always has the rest
// of the buffer ready.
class BufferSource : public MidiSource {
 public:
  explicit BufferSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  void Rewind() { next_ = 0; }
  std::size_t Read(std::span<std::uint8_t> out, MonoTime) override {
    const std::size_t count = std::min(out.size(), bytes_.size() - next_);
    std::memcpy(out.data(), bytes_.data() + next_, count);
    next_ += count;
    return count;
  }
  WakeHint NextWake(MonoTime now) override { return {-1, now}; }
  bool Ended() const override { return next_ == bytes_.size(); }
  bool Live() const override { return true; }
  std::string Describe() const override { return "benchmark traffic"; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

// ScreenModelAnnotated: the monitor opened with --annotate; ScreenModelPaused: its view paused, so
// that the lines go to the lines kept and row 25 counts them.
enum class Sink { Dump, ScreenModel, ScreenModelAndLog, ScreenModelAnnotated, ScreenModelPaused };

// The program as the monitor runs it, in UART mode, with the event lines going to `sink`.
class Monitor {
 public:
  explicit Monitor(Sink sink) {
    auto source = std::make_unique<BufferSource>(Traffic());
    source_ = source.get();
    emulation_ = std::make_unique<EmulatedMpu401>(clock_, std::move(source));
    state_.Io.Time = &clock_;
    state_.Io.Wait = &loop_;
    ConnectPlatform(state_, emulation_.get(), emulation_.get());
    state_.Monitor.Out = &screen_;
    SetInterfaceValues(state_.Driver);
    InitControllerNames(state_.Monitor.Controllers);
    SendCommand(state_.Driver, CmdUartMode, state_.AckResult);
    if (sink == Sink::Dump) {
      dump_ = std::fopen("/dev/null", "w");
      std::setvbuf(dump_, dumpBuffer_.data(), _IOFBF, dumpBuffer_.size());
      dumpSink_ = std::make_unique<DumpSink>(dump_);
      state_.Monitor.Out = dumpSink_.get();
    }
    if (sink == Sink::ScreenModelAnnotated || sink == Sink::ScreenModelPaused) {
      screen_.Open(clock_);
      if (sink == Sink::ScreenModelAnnotated) screen_.SetAnnotate(true);
      if (sink == Sink::ScreenModelPaused) screen_.MoveView(ScreenSink::Move::Pause);
    }
    if (sink == Sink::ScreenModelAndLog) {
      state_.Monitor.Log.Path = "/dev/null";
      OpenLogFile(state_.Monitor.Log);
      state_.Monitor.LogOn = True;
    }
  }
  ~Monitor() {
    state_.Monitor.LogOn = False;
    CloseLogFile(state_.Monitor.Log);
    if (dump_ != nullptr) std::fclose(dump_);
  }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // The monitor loop's data path over the whole buffer.
  void DecodeAll() {
    source_->Rewind();
    while (DataWaiting(state_.Driver)) DecodeMessage(state_.Monitor, state_.Driver);
  }
  const TextConsole& Console() const { return state_.Screen.Console; }

 private:
  ProgramState state_;
  SystemClock clock_;
  EventLoop loop_{state_};
  ScreenSink screen_{state_.Screen};
  std::unique_ptr<DumpSink> dumpSink_;
  BufferSource* source_ = nullptr;
  std::unique_ptr<EmulatedMpu401> emulation_;
  std::FILE* dump_ = nullptr;
  std::array<char, 1 << 16> dumpBuffer_{};
};

void RunDecoder(benchmark::State& state, Sink sink) {
  Monitor monitor(sink);
  for (auto _ : state) {
    monitor.DecodeAll();
    benchmark::DoNotOptimize(monitor.Console().Cells[22][1].Char);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Traffic().size()));
}

void DecodeToDump(benchmark::State& state) {
  RunDecoder(state, Sink::Dump);
}
void DecodeToScreenModel(benchmark::State& state) {
  RunDecoder(state, Sink::ScreenModel);
}
void DecodeToScreenModelAndLog(benchmark::State& state) {
  RunDecoder(state, Sink::ScreenModelAndLog);
}
void DecodeToScreenModelAnnotated(benchmark::State& state) {
  RunDecoder(state, Sink::ScreenModelAnnotated);
}
void DecodeToScreenModelPaused(benchmark::State& state) {
  RunDecoder(state, Sink::ScreenModelPaused);
}

// One event line's text, over all 256 values and descriptions of every length.
void FormatLine(benchmark::State& state) {
  constexpr std::array<std::string_view, 4> kDescriptions = {
      " Velocity", "Poly Key Pressure on Channel 16", "Timing Clock", " Data"};
  std::array<char, kEventLineLength> line{};
  int value = 0;
  for (auto _ : state) {
    FormatEventLine(static_cast<Int16>(value & 0xFF), kDescriptions[value & 3],
                    std::span<char, kEventLineLength>(line));
    benchmark::DoNotOptimize(line.data());
    ++value;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(FormatLine);
BENCHMARK(DecodeToDump)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeToScreenModel)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeToScreenModelAndLog)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeToScreenModelAnnotated)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeToScreenModelPaused)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnelodium::bench

BENCHMARK_MAIN();
