// The floor of --dump --format json: the same JSON lines of a MIDI byte stream (the same fields
// in the same order, "time" the seconds since the input was opened at each read), from a MIDI
// 1.0 parser of a few states and number tables made at the start, written independently of the
// program's.
//   floor_json FILE
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a file of MIDI bytes into JSON text by passing each byte from main to Parser, which
// gathers bytes into messages and hands each finished, cut-off or stray one to Writer. Writer
// appends the text to one large buffer, mostly from pieces and names prepared beforehand, and main
// flushes that buffer when it has grown large enough. The time piece holds the opening brace of a
// line, so Writer::Time has to run before the first byte is parsed. At the end of input
// Parser::Finish must come before the last Flush, or an unfinished message would be lost.
const char* const kChannelKinds[7] = {"note_off",       "note_on",        "poly_pressure",
                                      "control_change", "program_change", "channel_pressure",
                                      "pitch_bend"};
// Indexed by the status byte minus 0xF0, so the order is fixed. Slot 7 is F7: it is reached only
// when F7 comes with no SysEx open, hence "stray".
const char* const kSystemKinds[16] = {
    "sysex",     "mtc_quarter_frame", "song_position",  "song_select",
    "undefined", "undefined",         "tune_request",   "stray",
    "clock",     "undefined",         "start",          "continue",
    "stop",      "undefined",         "active_sensing", "reset"};

// Indexed by the controller number, so it needs exactly 128 entries in this order; 32 to 63 are
// the LSB partners of 0 to 31. The names go into the JSON without escaping and must not contain
// quotes, backslashes or control characters.
const char* const kControllers[128] = {"Bank Select",
                                       "Modulation Wheel",
                                       "Breath Controller",
                                       "Undefined",
                                       "Foot Controller",
                                       "Portamento Time",
                                       "Data Entry MSB",
                                       "Channel Volume",
                                       "Balance",
                                       "Undefined",
                                       "Pan",
                                       "Expression",
                                       "Effect Control 1",
                                       "Effect Control 2",
                                       "Undefined",
                                       "Undefined",
                                       "General Purpose Controller 1",
                                       "General Purpose Controller 2",
                                       "General Purpose Controller 3",
                                       "General Purpose Controller 4",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Bank Select LSB",
                                       "Modulation Wheel LSB",
                                       "Breath Controller LSB",
                                       "Undefined LSB",
                                       "Foot Controller LSB",
                                       "Portamento Time LSB",
                                       "Data Entry LSB",
                                       "Channel Volume LSB",
                                       "Balance LSB",
                                       "Undefined LSB",
                                       "Pan LSB",
                                       "Expression LSB",
                                       "Effect Control 1 LSB",
                                       "Effect Control 2 LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "General Purpose Controller 1 LSB",
                                       "General Purpose Controller 2 LSB",
                                       "General Purpose Controller 3 LSB",
                                       "General Purpose Controller 4 LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Undefined LSB",
                                       "Sustain",
                                       "Portamento On/Off",
                                       "Sostenuto",
                                       "Soft Pedal",
                                       "Legato Footswitch",
                                       "Hold 2",
                                       "Sound Variation",
                                       "Timbre/Harmonic Intensity",
                                       "Release Time",
                                       "Attack Time",
                                       "Brightness",
                                       "Decay Time",
                                       "Vibrato Rate",
                                       "Vibrato Depth",
                                       "Vibrato Delay",
                                       "Sound Controller 10",
                                       "General Purpose Controller 5",
                                       "General Purpose Controller 6",
                                       "General Purpose Controller 7",
                                       "General Purpose Controller 8",
                                       "Portamento Control",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "High Resolution Velocity Prefix",
                                       "Undefined",
                                       "Undefined",
                                       "Reverb Depth",
                                       "Tremolo Depth",
                                       "Chorus Depth",
                                       "Celeste Depth",
                                       "Phaser Depth",
                                       "Data Increment",
                                       "Data Decrement",
                                       "NRPN LSB",
                                       "NRPN MSB",
                                       "RPN LSB",
                                       "RPN MSB",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "Undefined",
                                       "All Sound Off",
                                       "Reset All Controllers",
                                       "Local Control",
                                       "All Notes Off",
                                       "Omni Mode Off",
                                       "Omni Mode On",
                                       "Mono Mode On",
                                       "Poly Mode On"};

// One known manufacturer. The initialisers of one-byte IDs leave Id[1] and Id[2] zero, and a zero
// Id[0] marks the three-byte form.
struct Maker {
  std::uint8_t Id[3];  // a one-byte ID in Id[0]; a three-byte one is 00 Id[1] Id[2]
  const char* Name;
};
// Searched from the front until the first match. The two ID lengths are told apart during the
// search, so new entries may go anywhere. Names are written unescaped here too.
const Maker kMakers[] = {{{0x01}, "Sequential Circuits"},
                         {{0x04}, "Moog"},
                         {{0x06}, "Lexicon"},
                         {{0x07}, "Kurzweil"},
                         {{0x0F}, "Ensoniq"},
                         {{0x10}, "Oberheim"},
                         {{0x11}, "Apple"},
                         {{0x13}, "Digidesign"},
                         {{0x18}, "E-mu"},
                         {{0x33}, "Clavia"},
                         {{0x40}, "Kawai"},
                         {{0x41}, "Roland"},
                         {{0x42}, "Korg"},
                         {{0x43}, "Yamaha"},
                         {{0x44}, "Casio"},
                         {{0x47}, "Akai"},
                         {{0x4C}, "Sony"},
                         {{0x51}, "Fostex"},
                         {{0x52}, "Zoom"},
                         {{0x7D}, "Non-Commercial"},
                         {{0x7E}, "Universal Non-Real Time"},
                         {{0x7F}, "Universal Real Time"},
                         {{0x00, 0x00, 0x0E}, "Alesis"},
                         {{0x00, 0x00, 0x41}, "Microsoft"},
                         {{0x00, 0x00, 0x66}, "Mackie"},
                         {{0x00, 0x01, 0x05}, "M-Audio"},
                         {{0x00, 0x01, 0x0C}, "Line 6"},
                         {{0x00, 0x20, 0x29}, "Focusrite/Novation"},
                         {{0x00, 0x20, 0x32}, "Behringer"},
                         {{0x00, 0x20, 0x33}, "Access Music"},
                         {{0x00, 0x20, 0x3C}, "Elektron"},
                         {{0x00, 0x20, 0x6B}, "Arturia"},
                         {{0x00, 0x21, 0x09}, "Native Instruments"},
                         {{0x00, 0x21, 0x1D}, "Ableton"}};

// A piece of text made once: the decimal numbers, the note names, the fields that follow a kind.
struct Piece {
  // Not null-terminated; Size alone gives the length. The longest note text, such as that of note
  // 106 (A#7), takes 29 characters, so 48 leaves room.
  char Chars[48];
  std::size_t Size = 0;
};

// Collects the output lines in memory. Nothing reaches standard output until Flush is called.
class Writer {
 public:
  // Prepares the texts of the numbers 0 to 255 and of the 128 notes, so that writing them later is
  // only a copy.
  Writer() {
    for (int v = 0; v < 256; ++v) Set(numbers_[v], std::to_string(v));
    const char* pitch[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int n = 0; n < 128; ++n) {
      // Note 60 gives 60 % 12 = 0, "C", and 60 / 12 - 1 = 4, so "C4"; note 0 is "C-1" and note 127
      // is "G9".
      Set(notes_[n], ",\"note\":" + std::to_string(n) + ",\"note_name\":\"" + pitch[n % 12] +
                         std::to_string(n / 12 - 1) + "\"");
    }
    // The extra 64 KB takes the text that runs past the flush threshold before the caller checks
    // Full. A very long SysEx can need more, and the string then grows.
    out_.reserve(kFlush + 65536);
  }

  void Put(const char* s, std::size_t n) { out_.append(s, n); }
  void Put(const char* s) { out_.append(s); }
  void Put(const Piece& p) { out_.append(p.Chars, p.Size); }
  // Values of one byte come from the table; larger ones and negative pitch bends are converted on
  // the spot.
  void Number(long long v) {
    if (v >= 0 && v < 256) {
      Put(numbers_[v]);
      return;
    }
    // A long long needs at most 20 characters with its sign, so the conversion cannot run out of
    // room and its error code is not looked at.
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
  }
  // One message: its bytes (the status in front), whether it came by running status.
  void Message(const std::uint8_t* bytes, std::size_t n, bool running, bool incomplete) {
    const std::uint8_t status = bytes[0];
    const bool channel = status >= 0x80 && status < 0xF0;
    Put(time_);
    Put(",\"kind\":\"");
    // The order of the tests matters: a stray data byte must be caught before the system table,
    // where its index would be negative. Status 0x93 gives 9 - 8 = 1, "note_on"; 0xF8 gives 8,
    // "clock".
    const char* kind = incomplete      ? "incomplete"
                       : status < 0x80 ? "stray"
                       : channel       ? kChannelKinds[(status >> 4) - 8]
                                       : kSystemKinds[status - 0xF0];
    Put(kind);
    Put("\"");
    // Also written for an incomplete channel message, since its status is known. Status 0x93 is
    // channel 3 + 1 = 4.
    if (channel) {
      Put(",\"channel\":");
      Number((status & 15) + 1);
    }
    Put(",\"bytes\":[");
    // Under running status the list still starts with the status byte, which the parser put there
    // although the stream left it out.
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) Put(",", 1);
      Put(numbers_[bytes[i]]);
    }
    Put("]");
    if (running) Put(",\"running_status\":true");
    // Absent data bytes read as 0. A complete message has the bytes that its kind uses, so the
    // zeros never show up as values.
    const int d1 = n > 1 ? bytes[1] : 0;
    const int d2 = n > 2 ? bytes[2] : 0;
    // Tested before the kinds, so that a cut-off message reports its length only and no fields
    // made from missing data.
    if (incomplete) {
      Put(",\"length\":");
      Number(static_cast<int>(n));
    } else if (channel) {
      switch (status >> 4) {
        case 0x8:
        case 0x9:
        case 0xA:
          // The prepared piece holds both the number and the name of the note. The mask keeps the
          // index inside the table; the parser's data bytes are below 0x80 anyway.
          Put(notes_[d1 & 0x7F]);
          // Note on and note off share the velocity field. A note on with velocity 0 stays
          // "note_on", since the kind depends on the status alone.
          Put(status >> 4 == 0xA ? ",\"pressure\":" : ",\"velocity\":");
          Number(d2);
          break;
        case 0xB:
          Put(",\"controller\":");
          Number(d1);
          Put(",\"controller_name\":\"");
          Put(kControllers[d1 & 0x7F]);
          Put("\",\"value\":");
          Number(d2);
          break;
        case 0xC:
          Put(",\"program\":");
          Number(d1);
          break;
        case 0xD:
          Put(",\"pressure\":");
          Number(d1);
          break;
        case 0xE:
          Put(",\"bend\":");
          // The low seven bits come first, and the centre is moved to 0: data 0, 64 gives 8192 -
          // 8192 = 0, data 0, 0 gives -8192 and 127, 127 gives 8191.
          Number((d1 | d2 << 7) - 8192);
          break;
      }
    } else if (status == 0xF0 && n > 0) {
      // The length counts the F0 and the closing F7.
      Put(",\"length\":");
      Number(static_cast<long long>(n));
      Maker(bytes + 1, n - 1);
    } else if (status == 0xF1) {
      // The data byte holds two fields: 0x35 is type 3 with value 5.
      Put(",\"mtc_type\":");
      Number(d1 >> 4);
      Put(",\"mtc_value\":");
      Number(d1 & 15);
    } else if (status == 0xF2) {
      Put(",\"song_position\":");
      // Fourteen bits, low seven first: data 2, 1 gives 2 + 128 = 130.
      Number(d1 | d2 << 7);
    } else if (status == 0xF3) {
      Put(",\"song\":");
      Number(d1);
    }
    Put("}\n", 2);
  }

  // The time of the lines that follow: seconds since the input was opened, to the microsecond.
  void Time(long long micros) {
    // Makes the start of a line, opening brace included, once for many messages. The zero padding
    // keeps the fraction right: 1000005 microseconds become 1.000005.
    char text[48];
    const int n = std::snprintf(text, sizeof text, "{\"time\":%lld.%06lld", micros / 1000000,
                                micros % 1000000);
    std::memcpy(time_.Chars, text, static_cast<std::size_t>(n));
    time_.Size = static_cast<std::size_t>(n);
  }

  // A threshold, not a limit: appending goes on past it, and it is up to the caller to flush.
  bool Full() const { return out_.size() >= kFlush; }
  // Repeats the write because one call may take only part of the data. On failure it returns false
  // with the buffer not cleared; an empty buffer succeeds without a write.
  bool Flush() {
    const char* data = out_.data();
    std::size_t size = out_.size();
    while (size > 0) {
      const ssize_t n = ::write(1, data, size);
      // Interrupted by a signal before anything was written, so the same data is tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    out_.clear();
    return true;
  }

 private:
  static constexpr std::size_t kFlush = 1 << 20;

  // Copies without a length check, so the text must fit into Chars.
  static void Set(Piece& piece, const std::string& text) {
    std::memcpy(piece.Chars, text.data(), text.size());
    piece.Size = text.size();
  }

  // Adds the manufacturer fields of a SysEx. The body starts after F0 and still has F7 at its end.
  // An ID that is too short adds nothing, and an unknown one adds the ID without a name.
  void Maker(const std::uint8_t* body, std::size_t n) {
    // A leading 00 announces two more ID bytes. An empty body gives length 1 and is turned away by
    // the next test.
    const std::size_t length = n > 0 && body[0] == 0x00 ? 3 : 1;
    if (n < length) return;
    for (std::size_t i = 0; i < length; ++i) {
      // Catches the closing F7 inside the ID: for F0 00 20 F7 the body has three bytes, but the
      // third is the end of the message and not part of an ID.
      if (body[i] >= 0x80) return;
    }
    Put(",\"manufacturer_id\":\"");
    const char* hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < length; ++i) {
      if (i > 0) Put(" ", 1);
      const char digits[2] = {hex[body[i] >> 4], hex[body[i] & 15]};
      Put(digits, 2);
    }
    Put("\"");
    // The method has the same name as the struct and hides it inside the class, so the struct
    // needs the leading colons.
    for (const ::Maker& maker : kMakers) {
      // Without this test the ID 00 00 00 would match the first one-byte entry, whose unused bytes
      // are zero.
      if ((maker.Id[0] == 0x00) != (length == 3)) continue;
      if (length == 1 ? maker.Id[0] == body[0] : maker.Id[1] == body[1] && maker.Id[2] == body[2]) {
        Put(",\"manufacturer\":\"");
        Put(maker.Name);
        Put("\"");
        return;
      }
    }
  }

  Piece numbers_[256];
  Piece notes_[128];
  // Put at the start of each message until Time replaces it.
  Piece time_;
  std::string out_;
};

// MIDI 1.0: real-time bytes at once wherever they come; running status for channel messages,
// cancelled by a system common byte; a status byte ends an open message as incomplete; SysEx from
// F0 to F7; a data byte without a status is stray.
class Parser {
 public:
  // Keeps a reference, so the writer must outlive the parser. The reserved room spares most
  // reallocations; a longer SysEx still grows the buffer.
  explicit Parser(Writer& writer) : writer_(writer) { message_.reserve(8192); }

  void Byte(std::uint8_t b) {
    // Leaves the open message and the running status untouched: 90 3C F8 40 gives a clock line and
    // then the complete note on 90 3C 40.
    if (b >= 0xF8) {
      writer_.Message(&b, 1, false, false);
      return;
    }
    if (b >= 0x80) {
      // The one status byte that completes an open SysEx. It has to be tested before the general
      // case below, which would report the message as incomplete.
      if (b == 0xF7 && sysex_) {
        message_.push_back(b);
        sysex_ = false;
        Deliver(false);
        return;
      }
      // Has to come before the new status is stored, since both use the same buffer.
      if (!message_.empty()) Deliver(true);
      sysex_ = false;
      if (b < 0xF0) {
        running_ = b;
        // The count includes the status byte: program change and channel pressure have one data
        // byte, the other channel messages two.
        need_ = (b >> 4) == 0xC || (b >> 4) == 0xD ? 2 : 3;
        message_.push_back(b);
        return;
      }
      // From here on data bytes have no status to fall back on, so after a finished system common
      // message they are stray.
      running_ = 0;
      // A SysEx has no fixed length, so need_ is not set and is not consulted while sysex_ holds.
      if (b == 0xF0) {
        sysex_ = true;
        message_.push_back(b);
        return;
      }
      // F4, F5, F6 and an F7 without a SysEx have no data and are delivered at once; F1, F2 and F3
      // wait for theirs.
      need_ = b == 0xF2 ? 3 : b == 0xF1 || b == 0xF3 ? 2 : 1;
      message_.push_back(b);
      if (need_ == 1) Deliver(false);
      return;
    }
    if (sysex_) {
      message_.push_back(b);
      return;
    }
    // A data byte with no message open either starts one by running status or is stray. Zero can
    // mean "no running status" because a real status is at least 0x80.
    if (message_.empty()) {
      if (running_ == 0) {
        writer_.Message(&b, 1, false, false);
        return;
      }
      // The status is put in front so that the message looks like any other: 90 3C 40 3E 40 gives
      // a second note on, 90 3E 40, marked as running status.
      message_.push_back(running_);
      running_message_ = true;
      need_ = (running_ >> 4) == 0xC || (running_ >> 4) == 0xD ? 2 : 3;
    }
    message_.push_back(b);
    if (message_.size() == need_) Deliver(false);
  }

  // For the end of input: what is still open, an unclosed SysEx included, goes out as incomplete.
  // It does not reset sysex_ or running_, so it belongs after the last byte.
  void Finish() {
    if (!message_.empty()) Deliver(true);
  }

 private:
  // Needs a message that is not empty. It clears the buffer and the running mark for the next
  // message but keeps running_, on which later data bytes depend.
  void Deliver(bool incomplete) {
    writer_.Message(message_.data(), message_.size(), running_message_, incomplete);
    message_.clear();
    running_message_ = false;
  }

  Writer& writer_;
  // The open message, status first; empty means that none is open.
  std::vector<std::uint8_t> message_;
  // Length at which the open message is complete, status included; not used for SysEx.
  std::size_t need_ = 0;
  // The last channel status, or 0 when there is none to reuse.
  std::uint8_t running_ = 0;
  // Whether the open message took its status from running_ and not from the stream.
  bool running_message_ = false;
  bool sysex_ = false;
};

// The nanosecond part may be negative and then corrects the seconds: from 1.9 s to 3.1 s is
// 2000000 - 800000 = 1200000. The monotonic clock keeps changes of the system time out of the
// result.
long long MicrosSince(const timespec& start) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (t.tv_sec - start.tv_sec) * 1000000LL + (t.tv_nsec - start.tv_nsec) / 1000;
}

}  // namespace

// Returns 2 for wrong usage, 1 when opening, reading or writing fails, and 0 at the end of the
// input.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_json FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "floor_json: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  timespec opened{};
  clock_gettime(CLOCK_MONOTONIC, &opened);
  // Static, so that its 385 pieces of text do not lie on the stack.
  static Writer writer;
  Parser parser(writer);
  std::vector<std::uint8_t> in(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, in.data(), in.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "floor_json: %s: %s\n", argv[1], std::strerror(errno));
      return 1;
    }
    if (n == 0) break;
    // Taken once per read, so all lines finished from this block share a time. A message split
    // between two reads gets the time of the read that completes it.
    writer.Time(MicrosSince(opened));
    for (ssize_t i = 0; i < n; ++i) {
      parser.Byte(in[static_cast<std::size_t>(i)]);
      // Checked after each byte, since a single block can make far more text than the buffer is
      // meant to hold.
      if (writer.Full() && !writer.Flush()) {
        std::fprintf(stderr, "floor_json: standard output: %s\n", std::strerror(errno));
        return 1;
      }
    }
  }
  // An incomplete message at the end gets the time at which the end was found, not that of the
  // last block.
  writer.Time(MicrosSince(opened));
  parser.Finish();
  // Writes what stayed below the threshold, which for a small input is the whole output.
  if (!writer.Flush()) {
    std::fprintf(stderr, "floor_json: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
