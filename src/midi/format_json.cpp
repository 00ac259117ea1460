#include "midi/format_json.h"

#include <nlohmann/json.hpp>

#include "midi/fields.h"
#include "midi/text_append.h"

namespace varnelodium::midi {

// Every line is appended by hand: the names it holds are this library's own ASCII, so only the
// source needs escaping, and that is done once, by nlohmann-json, when the format is made.
// Building an nlohmann::json object for each message and dumping it costs several times as much
// (bench/midi_bench: JsonFormat against JsonObjectPerMessage), which counts over a 50 MB --dump.

namespace {

using detail::AppendHex;
using detail::AppendInt;

void Field(std::string& out, std::string_view name, long long value) {
  out += ",\"";
  out += name;
  out += "\":";
  AppendInt(out, value);
}

// value is one of this library's names: no character in it needs escaping.
void Field(std::string& out, std::string_view name, std::string_view value) {
  out += ",\"";
  out += name;
  out += "\":\"";
  out += value;
  out += '"';
}

void ManufacturerFields(std::string& out, const Message& message) {
  const std::span<const std::uint8_t> body = SysExBody(message);
  const std::size_t idLength = ManufacturerIdLength(body);
  if (idLength == 0) return;
  out += ",\"manufacturer_id\":\"";
  for (std::size_t i = 0; i < idLength; ++i) {
    if (i > 0) out += ' ';
    AppendHex(out, body[i]);
  }
  out += '"';
  const std::string_view name = ManufacturerName(body);
  if (!name.empty()) Field(out, "manufacturer", name);
}

}  // namespace

JsonFormat::JsonFormat(NoteNaming naming, std::optional<std::string_view> source)
    : naming_(naming) {
  if (source) {
    sourceField_ =
        ",\"source\":" + nlohmann::json(std::string(*source))
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

void JsonFormat::Append(std::string& out, const Message& message,
                        std::chrono::microseconds time) const {
  out += "{\"time\":";
  detail::AppendSeconds(out, time.count(), 6);
  out += sourceField_;
  Field(out, "kind", KindName(message.Kind));
  if (HasChannel(message)) Field(out, "channel", message.Channel + 1);
  out += ",\"bytes\":[";
  for (std::size_t i = 0; i < message.Bytes.size(); ++i) {
    if (i > 0) out += ',';
    AppendInt(out, message.Bytes[i]);
  }
  out += ']';
  if (message.RunningStatus) out += ",\"running_status\":true";
  if (message.Continues) out += ",\"continues\":true";

  switch (message.Kind) {
    case MessageKind::NoteOff:
    case MessageKind::NoteOn:
    case MessageKind::PolyPressure:
      Field(out, "note", DataByte(message, 1));
      Field(out, "note_name", NoteName(DataByte(message, 1), naming_));
      Field(out, message.Kind == MessageKind::PolyPressure ? "pressure" : "velocity",
            DataByte(message, 2));
      break;
    case MessageKind::ControlChange:
      Field(out, "controller", DataByte(message, 1));
      Field(out, "controller_name", ControllerName(DataByte(message, 1)));
      Field(out, "value", DataByte(message, 2));
      break;
    case MessageKind::ProgramChange:
      Field(out, "program", DataByte(message, 1));
      break;
    case MessageKind::ChannelPressure:
      Field(out, "pressure", DataByte(message, 1));
      break;
    case MessageKind::PitchBend:
      Field(out, "bend", BendValue(message));
      break;
    case MessageKind::SysEx:
      Field(out, "length", static_cast<long long>(message.Bytes.size()));
      ManufacturerFields(out, message);
      break;
    case MessageKind::MtcQuarterFrame:
      Field(out, "mtc_type", MtcType(message));
      Field(out, "mtc_value", MtcValue(message));
      break;
    case MessageKind::SongPosition:
      Field(out, "song_position", SongPositionBeats(message));
      break;
    case MessageKind::SongSelect:
      Field(out, "song", DataByte(message, 1));
      break;
    case MessageKind::Incomplete:
      Field(out, "length", static_cast<long long>(message.Bytes.size()));
      break;
    default:
      break;
  }
  out += "}\n";
}

}  // namespace varnelodium::midi
