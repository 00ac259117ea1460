// The event lines of a MIDI byte stream, as small as they can be made: the floor that the bench
// holds the program's --dump and monitor against. A push decoder of one table row per status and
// a state of a few bytes; each line is two fixed-size copies from tables made at the start. It
// makes the same 41-character lines as the program's decoder (running status, the channel from 1,
// the controller names by ranges, System Exclusive byte by byte, a message's next byte taken
// whatever it is), written independently of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace floor_lines {

constexpr int kPrefix = 9;              // "HH  DDD  "
constexpr int kText = 32;               // the description, blank-padded
constexpr int kLine = kPrefix + kText;  // 41

enum Kind : std::uint8_t {
  kNone,
  kChannel2,
  kChannel3,
  kController,
  kSystem0,
  kSystem1,
  kSystem2,
  kSysEx
};

// Texts of 32 columns, made once.
struct Text {
  char Chars[kText];
};

// What a status makes: its kind, and the texts of its status line and of its data bytes.
struct Row {
  Kind How = kNone;
  bool HasSecond = false;
  Text Status, First, Second;
};

struct RowTexts {
  Kind How;
  const char* Status;  // the status line's text (channel rows add " N")
  const char* First;   // the first data byte's text
  const char* Second;  // the second's
};

class Decoder {
 public:
  Decoder() {
    const char* hex = "0123456789ABCDEF";
    for (int v = 0; v < 256; ++v) {
      char* p = prefix_[v];
      std::memset(p, ' ', kPrefix);
      if (v >= 16) p[0] = hex[v >> 4];
      p[1] = hex[v & 15];
      if (v >= 100) p[4] = static_cast<char>('0' + v / 100);
      if (v >= 10) p[5] = static_cast<char>('0' + v / 10 % 10);
      p[6] = static_cast<char>('0' + v % 10);
    }
    const RowTexts channel[7] = {
        {kChannel3, "Note OFF on Channel", " Note number", " Velocity"},
        {kChannel3, "Note ON on Channel", " Note number", " Velocity"},
        {kChannel3, "Poly Key Pressure on Channel", " Note number", " Pressure value"},
        {kController, "Control Change on Channel", nullptr, " Value"},
        {kChannel2, "Program Change on Channel", " Program number", nullptr},
        {kChannel2, "Channel Pressure on Channel", " Pressure value", nullptr},
        {kChannel3, "Pitch Wheel on Channel", " Pitch value LSB", " Pitch Value MSB"},
    };
    for (int i = 0; i < 7; ++i) Set(0x80 + 16 * i, channel[i]);
    const char* system[16] = {"System Exclusive",
                              "Undefined",
                              "Song Position Pointer",
                              "Song Select",
                              "Undefined",
                              "Undefined",
                              "Tune Request",
                              "End of Exclusive",
                              "Timing Clock",
                              "Undefined",
                              "Start",
                              "Continue",
                              "Stop",
                              "Undefined",
                              nullptr,
                              "System Reset"};
    for (int i = 0; i < 16; ++i) {
      if (system[i] != nullptr) Set(0xF0 + i, RowTexts{kSystem0, system[i], nullptr, nullptr});
    }
    Set(0xF0, RowTexts{kSysEx, system[0], " Manufacturer's ID", " Data"});
    Set(0xF2, RowTexts{kSystem2, system[2], " LSB", " MSB"});
    Set(0xF3, RowTexts{kSystem1, system[3], " Song Number", nullptr});
    for (int s = 0x80; s < 0xF0; ++s) {
      char text[kText + 8];
      std::snprintf(text, sizeof text, "%s %d", channel[(s >> 4) - 8].Status, (s & 15) + 1);
      Pad(status_[s - 0x80], text);
    }
    struct Range {
      int First, Last;
      const char* Name;
    };
    const Range ranges[] = {
        {0, 0, " Control Number"},       {1, 1, " Modulation Wheel"},
        {2, 4, " Control Number"},       {5, 5, " Portamento Time"},
        {6, 6, " Control Number"},       {7, 7, " Volume"},
        {8, 63, " Control Number"},      {64, 64, " Switch Number"},
        {65, 65, " Portamento On/Off"},  {66, 95, " Switch Number"},
        {96, 121, " Undefined"},         {122, 122, " Local Control"},
        {123, 123, " All Notes Off"},    {124, 124, " Omni Mode Off"},
        {125, 125, " Omni Mode On"},     {126, 126, " Mono On/Poly Off"},
        {127, 127, " Poly On/Mono Off"}, {128, 255, " Control Number"},
    };
    for (const Range& r : ranges) {
      for (int c = r.First; c <= r.Last; ++c) Pad(controller_[c], r.Name);
    }
  }

  // Decodes one byte; each line it makes goes to out (41 characters and `end`), and out moves on.
  template <std::size_t N>
  char* Byte(std::uint8_t b, char* out, const char (&end)[N]) {
    switch (expect_) {
      case kStart:
        return Start(b, out, end);
      case kFirst:
        if (row_->How == kController) {
          out = Put(out, b, controller_[b], end);
        } else {
          out = Put(out, b, row_->First, end);
        }
        expect_ = row_->HasSecond ? kSecond : kStart;
        return out;
      case kSecond:
        expect_ = kStart;
        return Put(out, b, row_->Second, end);
      case kId:
        expect_ = kBody;
        return Put(out, b, rows_[0xF0].First, end);
      case kBody:
        if (b != 0xF7) return Put(out, b, rows_[0xF0].Second, end);
        expect_ = kStart;
        return Put(out, b, rows_[0xF7].Status, end);
    }
    return out;
  }

 private:
  enum Expect : std::uint8_t { kStart, kFirst, kSecond, kId, kBody };

  static void Pad(Text& text, const char* s) {
    std::memset(text.Chars, ' ', kText);
    if (s != nullptr) std::memcpy(text.Chars, s, std::min<std::size_t>(std::strlen(s), kText));
  }

  void Set(int status, const RowTexts& texts) {
    Row& row = rows_[status];
    row.How = texts.How;
    row.HasSecond = texts.Second != nullptr;
    Pad(row.Status, texts.Status);
    Pad(row.First, texts.First);
    Pad(row.Second, texts.Second);
  }

  template <std::size_t N>
  char* Put(char* out, std::uint8_t value, const Text& text, const char (&end)[N]) {
    std::memcpy(out, prefix_[value], kPrefix);
    std::memcpy(out + kPrefix, text.Chars, kText);
    std::memcpy(out + kLine, end, N - 1);
    return out + kLine + (N - 1);
  }

  template <std::size_t N>
  char* Start(std::uint8_t b, char* out, const char (&end)[N]) {
    if (b == 0xFE) return out;  // Active Sensing makes no line
    const bool running = b < 0x80;
    if (!running) {
      status_byte_ = b;
      current_ = static_cast<std::uint8_t>(b & 0xF0);
    }
    // A system byte is the whole status; a data byte after System Exclusive takes its place.
    if (current_ == 0xF0) current_ = b;
    const std::uint8_t status = current_;
    row_ = &rows_[status];
    switch (row_->How) {
      case kNone:
        return out;
      case kChannel2:
      case kChannel3:
      case kController:
        if (running) {
          expect_ = kFirst;
          return Byte(b, out, end);
        }
        expect_ = kFirst;
        return Put(out, b, status_[status_byte_ - 0x80], end);
      case kSystem0:
        return Put(out, status, row_->Status, end);
      case kSystem1:
      case kSystem2:
        expect_ = kFirst;
        return Put(out, status, row_->Status, end);
      case kSysEx:
        expect_ = kId;
        return Put(out, status, row_->Status, end);
    }
    return out;
  }

  char prefix_[256][kPrefix];
  Row rows_[256] = {};
  Text status_[0x70];
  Text controller_[256];
  const Row* row_ = &rows_[0];
  Expect expect_ = kStart;
  std::uint8_t current_ = 0;
  std::uint8_t status_byte_ = 0x80;
};

}  // namespace floor_lines
