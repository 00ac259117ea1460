/*
 * Turns one MIDI message into one line of JSON and appends it to the caller's string. The
 * constructor prepares the source member once, already escaped, and Append copies it into each
 * line after the time. Append then writes the members common to the kinds, and a switch on the
 * kind adds the rest. The pieces pass through a LineWriter that lives for one call, so the format
 * itself is only read while lines are made.
 */
#include "midi/format_json.h"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "midi/fields.h"

namespace varnelodium::midi {

// Every line is written by hand: the names it holds are this library's own ASCII, so only the
// source needs escaping, and that is done once, by nlohmann-json, when the format is made.
// Building an nlohmann::json object for each message and dumping it costs over ten times as much
// (bench/midi_bench: Json against JsonObjectPerMessage), which counts over a 50 MB --dump. The
// line is gathered in a buffer on the stack and goes into the string at once, a third faster than
// appending each piece to the string.

namespace {

// Gathers pieces in a fixed buffer and appends them to out_ when it fills. There is no flush on
// destruction: the user must call Flush() last, or the tail of the line is lost.
class LineWriter {
 public:
  explicit LineWriter(std::string& out) : out_(out) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void Text(std::string_view text) {
    // A piece larger than the whole buffer, such as a long source, goes straight to the string.
    // What is gathered must go out first to keep the order.
    if (text.size() > sizeof buffer_) {
      Flush();
      out_ += text;
      return;
    }
    Room(text.size());
    std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
  }
  void Char(char c) {
    Room(1);
    buffer_[length_++] = c;
  }
  void Int(long long value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // space here.
    Room(20);
    length_ = static_cast<std::size_t>(
        std::to_chars(buffer_ + length_, buffer_ + sizeof buffer_, value).ptr - buffer_);
  }
  // Seconds from microseconds, to the microsecond: 1.234567.
  void Seconds(long long micros) {
    if (micros < 0) micros = 0;
    Int(micros / 1000000);
    // The point and six digits.
    Room(7);
    buffer_[length_++] = '.';
    long long fraction = micros % 1000000;
    // Filled from the right so that leading zeros stay: 1000042 gives 1, then a fraction of 42
    // written as 000042, thus 1.000042.
    for (int i = 5; i >= 0; --i) {
      buffer_[length_ + static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    length_ += 6;
  }
  void Hex(std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    Room(2);
    buffer_[length_++] = kDigits[byte >> 4];
    buffer_[length_++] = kDigits[byte & 0x0F];
  }
  // Begins with a comma, so a member must already stand in the object before it.
  void Field(std::string_view name, long long value) {
    Text(",\"");
    Text(name);
    Text("\":");
    Int(value);
  }
  // value is one of this library's names: no character in it needs escaping.
  void Field(std::string_view name, std::string_view value) {
    Text(",\"");
    Text(name);
    Text("\":\"");
    Text(value);
    Char('"');
  }
  void Flush() {
    out_.append(buffer_, length_);
    length_ = 0;
  }

 private:
  // Makes space for count more characters. count must not exceed the buffer's size, since flushing
  // can free no more than that.
  void Room(std::size_t count) {
    if (length_ + count > sizeof buffer_) Flush();
  }

  std::string& out_;
  char buffer_[512];
  std::size_t length_ = 0;
};

void ManufacturerFields(LineWriter& line, const Message& message) {
  const std::span<const std::uint8_t> body = SysExBody(message);
  const std::size_t idLength = ManufacturerIdLength(body);
  if (idLength == 0) return;
  line.Text(",\"manufacturer_id\":\"");
  for (std::size_t i = 0; i < idLength; ++i) {
    if (i > 0) line.Char(' ');
    line.Hex(body[i]);
  }
  line.Char('"');
  const std::string_view name = ManufacturerName(body);
  if (!name.empty()) line.Field("manufacturer", name);
}

}  // namespace

std::string WithTerminalControlsEscaped(std::string json) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0u;
    if (byte == 0x7F || (byte == 0xC2 && next >= 0x80 && next <= 0x9F)) {
      const unsigned code = byte == 0x7F ? byte : next;
      escaped += "\\u00";
      escaped += kDigits[code >> 4];
      escaped += kDigits[code & 0x0F];
      // The second byte is already in the escape; copying it too would leave a broken sequence.
      if (byte == 0xC2) ++i;
      continue;
    }
    escaped += json[i];
  }
  return escaped;
}

JsonFormat::JsonFormat(NoteNaming naming, std::optional<std::string_view> source)
    : naming_(naming) {
  if (source) {
    // dump() supplies the quotes and, with ensure_ascii false, leaves DEL and the C1 controls as
    // they are, hence the second pass. The replace handler keeps invalid UTF-8 from throwing.
    source_field_ =
        ",\"source\":" + WithTerminalControlsEscaped(
                             nlohmann::json(std::string(*source))
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

void JsonFormat::Append(std::string& out, const Message& message,
                        std::chrono::microseconds time) const {
  LineWriter line(out);
  // The time comes first and without a comma; each later member brings its own.
  line.Text("{\"time\":");
  line.Seconds(time.count());
  line.Text(source_field_);
  line.Field("kind", KindName(message.Kind));
  if (HasChannel(message)) line.Field("channel", message.Channel + 1);
  line.Text(",\"bytes\":[");
  for (std::size_t i = 0; i < message.Bytes.size(); ++i) {
    if (i > 0) line.Char(',');
    line.Int(message.Bytes[i]);
  }
  line.Char(']');
  if (message.RunningStatus) line.Text(",\"running_status\":true");
  if (message.Continues) line.Text(",\"continues\":true");

  switch (message.Kind) {
    case MessageKind::NoteOff:
    case MessageKind::NoteOn:
    case MessageKind::PolyPressure:
      line.Field("note", DataByte(message, 1));
      line.Field("note_name", NoteName(DataByte(message, 1), naming_));
      line.Field(message.Kind == MessageKind::PolyPressure ? "pressure" : "velocity",
                 DataByte(message, 2));
      break;
    case MessageKind::ControlChange:
      line.Field("controller", DataByte(message, 1));
      line.Field("controller_name", ControllerName(DataByte(message, 1)));
      line.Field("value", DataByte(message, 2));
      break;
    case MessageKind::ProgramChange:
      line.Field("program", DataByte(message, 1));
      break;
    case MessageKind::ChannelPressure:
      line.Field("pressure", DataByte(message, 1));
      break;
    case MessageKind::PitchBend:
      line.Field("bend", BendValue(message));
      break;
    case MessageKind::SysEx:
      line.Field("length", static_cast<long long>(message.Bytes.size()));
      ManufacturerFields(line, message);
      break;
    case MessageKind::MtcQuarterFrame:
      line.Field("mtc_type", MtcType(message));
      line.Field("mtc_value", MtcValue(message));
      break;
    case MessageKind::SongPosition:
      line.Field("song_position", SongPositionBeats(message));
      break;
    case MessageKind::SongSelect:
      line.Field("song", DataByte(message, 1));
      break;
    // Only the length, since the data bytes that other members would be read from may not have
    // come.
    case MessageKind::Incomplete:
      line.Field("length", static_cast<long long>(message.Bytes.size()));
      break;
    default:
      break;
  }
  line.Text("}\n");
  line.Flush();
}

}  // namespace varnelodium::midi
