#include "midi/format_text.h"

#include <algorithm>
#include <string_view>

#include "midi/fields.h"
#include "midi/text_append.h"

namespace varnelodium::midi {

namespace {

using detail::AppendHex;
using detail::AppendInt;

constexpr std::size_t kTimeWidth = 8;
constexpr std::size_t kKindWidth = 18;  // "mtc_quarter_frame" and a blank
constexpr std::size_t kChannelWidth = 7;
constexpr std::size_t kFieldsWidth = 27;
constexpr std::size_t kLineBytes = 16;

constexpr std::string_view kMtcParts[8] = {
    "frames low",  "frames high",  "seconds low", "seconds high",
    "minutes low", "minutes high", "hours low",   "hours high",
};

void PadTo(std::string& out, std::size_t start, std::size_t width) {
  const std::size_t used = out.size() - start;
  out.append(used < width ? width - used : 1, ' ');
}

// "C4 (60)"
void AppendNote(std::string& out, const Message& message, NoteNaming naming) {
  out += NoteName(DataByte(message, 1), naming);
  out += " (";
  AppendInt(out, DataByte(message, 1));
  out += ')';
}

void AppendSysExSize(std::string& out, const Message& message) {
  AppendInt(out, static_cast<long long>(message.Bytes.size()));
  out += " bytes";
  const std::string_view maker = ManufacturerName(SysExBody(message));
  if (!maker.empty()) {
    out += ' ';
    out += maker;
  }
  if (message.Continues) out += ", more";
}

// The fields column of a message line.
void AppendFields(std::string& out, const Message& message, NoteNaming naming) {
  switch (message.Kind) {
    case MessageKind::NoteOff:
    case MessageKind::NoteOn:
      AppendNote(out, message, naming);
      out += " velocity ";
      AppendInt(out, DataByte(message, 2));
      if (message.Kind == MessageKind::NoteOn && DataByte(message, 2) == 0) out += " (off)";
      break;
    case MessageKind::PolyPressure:
      AppendNote(out, message, naming);
      out += " pressure ";
      AppendInt(out, DataByte(message, 2));
      break;
    case MessageKind::ControlChange:
      out += ControllerName(DataByte(message, 1));
      out += " (";
      AppendInt(out, DataByte(message, 1));
      out += ") value ";
      AppendInt(out, DataByte(message, 2));
      break;
    case MessageKind::ProgramChange:
      out += "program ";
      AppendInt(out, DataByte(message, 1));
      break;
    case MessageKind::ChannelPressure:
      out += "pressure ";
      AppendInt(out, DataByte(message, 1));
      break;
    case MessageKind::PitchBend:
      out += "bend ";
      AppendInt(out, BendValue(message));
      break;
    case MessageKind::SysEx:
      AppendSysExSize(out, message);
      break;
    case MessageKind::MtcQuarterFrame:
      out += kMtcParts[MtcType(message)];
      out += ' ';
      AppendInt(out, MtcValue(message));
      break;
    case MessageKind::SongPosition:
      AppendInt(out, SongPositionBeats(message));
      out += " beats";
      break;
    case MessageKind::SongSelect:
      out += "song ";
      AppendInt(out, DataByte(message, 1));
      break;
    case MessageKind::Incomplete:
      AppendInt(out, static_cast<long long>(message.Bytes.size()));
      out += message.Bytes.size() == 1 ? " byte" : " bytes";
      break;
    default:
      break;
  }
}

}  // namespace

void AppendMessageLine(std::string& out, const Message& message, std::chrono::microseconds time,
                       NoteNaming naming) {
  std::size_t start = out.size();
  const long long millis = time.count() < 0 ? 0 : time.count() / 1000;
  std::string seconds;
  detail::AppendSeconds(seconds, millis * 1000, 3);
  if (seconds.size() < kTimeWidth) out.append(kTimeWidth - seconds.size(), ' ');
  out += seconds;
  out += "  ";

  start = out.size();
  out += KindName(message.Kind);
  PadTo(out, start, kKindWidth);

  start = out.size();
  if (HasChannel(message)) {
    out += "ch ";
    AppendInt(out, message.Channel + 1);
  }
  PadTo(out, start, kChannelWidth);

  start = out.size();
  AppendFields(out, message, naming);
  PadTo(out, start, kFieldsWidth);

  const std::size_t count = std::min(message.Bytes.size(), kLineBytes);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    AppendHex(out, message.Bytes[i]);
  }
  if (message.Bytes.size() > kLineBytes) out += " ...";
  out += '\n';
}

std::string AnnotationText(const Message& message, NoteNaming naming) {
  std::string text;
  const int first = DataByte(message, 1);
  const int second = DataByte(message, 2);
  switch (message.Kind) {
    case MessageKind::NoteOn:
      text = NoteName(first, naming);
      if (second == 0) {
        text += " = Note OFF";
      } else {
        text += " vel ";
        AppendInt(text, second);
      }
      break;
    case MessageKind::NoteOff:
      text = NoteName(first, naming);
      text += " Note OFF vel ";
      AppendInt(text, second);
      break;
    case MessageKind::PolyPressure:
      text = NoteName(first, naming);
      text += " pressure ";
      AppendInt(text, second);
      break;
    case MessageKind::ControlChange: {
      std::string value = " ";
      AppendInt(value, second);
      text = ControllerName(first).substr(0, kAnnotationWidth - value.size());
      text += value;
      break;
    }
    case MessageKind::ProgramChange:
      text = "program ";
      AppendInt(text, first);
      break;
    case MessageKind::ChannelPressure:
      text = "pressure ";
      AppendInt(text, first);
      break;
    case MessageKind::PitchBend:
      text = "bend ";
      AppendInt(text, BendValue(message));
      break;
    case MessageKind::SysEx:
      text = "SysEx ";
      AppendSysExSize(text, message);
      break;
    case MessageKind::MtcQuarterFrame:
      text = "MTC ";
      text += kMtcParts[MtcType(message)];
      text += ' ';
      AppendInt(text, MtcValue(message));
      break;
    case MessageKind::SongPosition:
      text = "pos ";
      AppendInt(text, SongPositionBeats(message));
      text += " beats";
      break;
    case MessageKind::SongSelect:
      text = "song ";
      AppendInt(text, first);
      break;
    case MessageKind::TuneRequest:
      text = "Tune Request";
      break;
    case MessageKind::Clock:
      text = "Clock";
      break;
    case MessageKind::Start:
      text = "Start";
      break;
    case MessageKind::Continue:
      text = "Continue";
      break;
    case MessageKind::Stop:
      text = "Stop";
      break;
    case MessageKind::ActiveSensing:
      text = "Active Sensing";
      break;
    case MessageKind::Reset:
      text = "Reset";
      break;
    case MessageKind::Undefined:
      text = "undefined ";
      AppendHex(text, static_cast<std::uint8_t>(DataByte(message, 0)));
      break;
    case MessageKind::Stray:
      text = message.Status == 0 ? "stray data " : "stray ";
      AppendHex(text, static_cast<std::uint8_t>(DataByte(message, 0)));
      break;
    case MessageKind::Incomplete:
      text = "incomplete, ";
      AppendInt(text, static_cast<long long>(message.Bytes.size()));
      text += message.Bytes.size() == 1 ? " byte" : " bytes";
      break;
  }
  if (text.size() > kAnnotationWidth) text.resize(kAnnotationWidth);
  return text;
}

}  // namespace varnelodium::midi
