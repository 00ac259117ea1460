// The MIDI library on realistic traffic: the parser alone, and each output format per message.
// JsonObjectPerMessage builds the same lines as nlohmann::json objects, the way JsonFormat does
// not, to show what appending the lines by hand saves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "midi/fields.h"
#include "midi/format_json.h"
#include "midi/format_text.h"
#include "midi/names.h"
#include "midi/parser.h"
#include "traffic.h"

namespace varnelodium::bench {
namespace {

using namespace varnelodium::midi;

constexpr std::size_t kTrafficBytes = std::size_t{1} << 20;

const std::vector<std::uint8_t>& Traffic() {
  static const std::vector<std::uint8_t> traffic = MakeTraffic(kTrafficBytes, TrafficOptions{});
  return traffic;
}

// Runs `format` on every message of the traffic; counts messages as items.
template <typename Format>
void EachMessage(benchmark::State& state, Format&& format) {
  Parser parser;
  std::string out;
  std::size_t messages = 0;
  // As a writer does: the text goes out whenever 64 KiB have gathered.
  const auto sink = [&](const Message& message) {
    format(out, message);
    ++messages;
    if (out.size() >= 65536) {
      benchmark::DoNotOptimize(out.data());
      out.clear();
    }
  };
  for (auto _ : state) parser.Feed(Traffic(), sink);
  state.SetItemsProcessed(static_cast<std::int64_t>(messages));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Traffic().size()));
}

void Parse(benchmark::State& state) {
  EachMessage(state, [](std::string&, const Message& message) {
    benchmark::DoNotOptimize(message.Bytes.data());
  });
}
BENCHMARK(Parse);

void Json(benchmark::State& state) {
  const JsonFormat format(NoteNaming::MiddleC4, "benchmark");
  EachMessage(state, [&](std::string& out, const Message& message) {
    format.Append(out, message, std::chrono::microseconds(1234567));
  });
}
BENCHMARK(Json);

// The same fields for the common kinds, through an nlohmann::json object per message.
void JsonObjectPerMessage(benchmark::State& state) {
  EachMessage(state, [](std::string& out, const Message& message) {
    nlohmann::json line;
    line["time"] = 1.234567;
    line["source"] = "benchmark";
    line["kind"] = KindName(message.Kind);
    if (HasChannel(message)) line["channel"] = message.Channel + 1;
    line["bytes"] = std::vector<std::uint8_t>(message.Bytes.begin(), message.Bytes.end());
    if (message.RunningStatus) line["running_status"] = true;
    if (message.Kind == MessageKind::NoteOn || message.Kind == MessageKind::NoteOff) {
      line["note"] = DataByte(message, 1);
      line["note_name"] = NoteName(DataByte(message, 1), NoteNaming::MiddleC4);
      line["velocity"] = DataByte(message, 2);
    } else if (message.Kind == MessageKind::ControlChange) {
      line["controller"] = DataByte(message, 1);
      line["controller_name"] = ControllerName(DataByte(message, 1));
      line["value"] = DataByte(message, 2);
    } else if (message.Kind == MessageKind::PitchBend) {
      line["bend"] = BendValue(message);
    }
    out += line.dump();
    out += '\n';
  });
}
BENCHMARK(JsonObjectPerMessage);

void MessageLine(benchmark::State& state) {
  EachMessage(state, [](std::string& out, const Message& message) {
    AppendMessageLine(out, message, std::chrono::microseconds(1234567), NoteNaming::MiddleC4);
  });
}
BENCHMARK(MessageLine);

void Annotation(benchmark::State& state) {
  EachMessage(state, [](std::string& out, const Message& message) {
    out += AnnotationText(message, NoteNaming::MiddleC4);
  });
}
BENCHMARK(Annotation);

}  // namespace
}  // namespace varnelodium::bench

BENCHMARK_MAIN();
