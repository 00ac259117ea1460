#include "monitor/decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "driver/interface_driver.h"
#include "midi/parser.h"
#include "monitor/event_line.h"
#include "monitor/monitor_state.h"

namespace varnelodium {

namespace {

// ControllerNames by ranges of controller numbers.
struct ControllerRange {
  int First;
  int Last;
  std::string_view Name;
};
constexpr std::array kControllerRanges = {
    ControllerRange{0, 0, "Control Number"},       ControllerRange{1, 1, "Modulation Wheel"},
    ControllerRange{2, 4, "Control Number"},       ControllerRange{5, 5, "Portamento Time"},
    ControllerRange{6, 6, "Control Number"},       ControllerRange{7, 7, "Volume"},
    ControllerRange{8, 63, "Control Number"},      ControllerRange{64, 64, "Switch Number"},
    ControllerRange{65, 65, "Portamento On/Off"},  ControllerRange{66, 95, "Switch Number"},
    ControllerRange{96, 121, "Undefined"},         ControllerRange{122, 122, "Local Control"},
    ControllerRange{123, 123, "All Notes Off"},    ControllerRange{124, 124, "Omni Mode Off"},
    ControllerRange{125, 125, "Omni Mode On"},     ControllerRange{126, 126, "Mono On/Poly Off"},
    ControllerRange{127, 127, "Poly On/Mono Off"},
};

// A byte of 0x80 or more that takes the controller number's place has no entry in
// ControllerNames; it is shown as a controller number like the unnamed ones, " Control Number".
constexpr std::string_view kControllerOutOfRange = "Control Number";

constexpr Int16 kActiveSensing = midi::kActiveSensing;
constexpr Int16 kEndOfExclusive = midi::kEndOfExclusive;
constexpr Int16 kSystemExclusive = midi::kSystemExclusive;
constexpr std::string_view kActiveSensingNotice = "Active Sensing ON";

// One step of a message kind's lines and reads. B is ReceivedByte when the step runs, S is
// CurrentStatus.
enum class Op : std::uint8_t {
  End,             // the row's steps end here
  StatusLine,      // only when the message began with its status byte: line (B, text, blank,
                   // channel 1 to 16); then a read
  DataLine,        // line (B, text)
  ControllerLine,  // line (B, blank and the controller's name)
  SystemLine,      // line (S, text)
  Read,            // the message's next byte into ReceivedByte
  ExclusiveBody,   // as long as B is not 0xF7: line (B, " Data"), read; then (B, "End of
                   // Exclusive")
};

struct Step {
  Op Kind = Op::End;
  std::string_view Text;
};

struct MessageRow {
  Int16 Status;
  std::string_view Kind;
  std::array<Step, 5> Steps;
};

constexpr Step kRead{Op::Read, {}};

// CurrentStatus -> message kind -> lines and reads. A status in no row makes nothing.
constexpr std::array kMessageRows = {
    MessageRow{0x80,
               "Note Off",
               {{{Op::StatusLine, "Note OFF on Channel"},
                 {Op::DataLine, " Note number"},
                 kRead,
                 {Op::DataLine, " Velocity"}}}},
    MessageRow{0x90,
               "Note On",
               {{{Op::StatusLine, "Note ON on Channel"},
                 {Op::DataLine, " Note number"},
                 kRead,
                 {Op::DataLine, " Velocity"}}}},
    MessageRow{0xA0,
               "Poly Key Pressure",
               {{{Op::StatusLine, "Poly Key Pressure on Channel"},
                 {Op::DataLine, " Note number"},
                 kRead,
                 {Op::DataLine, " Pressure value"}}}},
    MessageRow{0xB0,
               "Control Change",
               {{{Op::StatusLine, "Control Change on Channel"},
                 {Op::ControllerLine, {}},
                 kRead,
                 {Op::DataLine, " Value"}}}},
    MessageRow{
        0xC0,
        "Program Change",
        {{{Op::StatusLine, "Program Change on Channel"}, {Op::DataLine, " Program number"}}}},
    MessageRow{
        0xD0,
        "Channel Pressure",
        {{{Op::StatusLine, "Channel Pressure on Channel"}, {Op::DataLine, " Pressure value"}}}},
    MessageRow{0xE0,
               "Pitch Wheel",
               {{{Op::StatusLine, "Pitch Wheel on Channel"},
                 {Op::DataLine, " Pitch value LSB"},
                 kRead,
                 {Op::DataLine, " Pitch Value MSB"}}}},
    MessageRow{0xF0,
               "System Exclusive",
               {{{Op::SystemLine, "System Exclusive"},
                 kRead,
                 {Op::DataLine, " Manufacturer's ID"},
                 kRead,
                 {Op::ExclusiveBody, {}}}}},
    MessageRow{0xF1, "-", {{{Op::SystemLine, "Undefined"}}}},
    MessageRow{0xF2,
               "Song Position Pointer",
               {{{Op::SystemLine, "Song Position Pointer"},
                 kRead,
                 {Op::DataLine, " LSB"},
                 kRead,
                 {Op::DataLine, " MSB"}}}},
    MessageRow{0xF3,
               "Song Select",
               {{{Op::SystemLine, "Song Select"}, kRead, {Op::DataLine, " Song Number"}}}},
    MessageRow{0xF4, "-", {{{Op::SystemLine, "Undefined"}}}},
    MessageRow{0xF5, "-", {{{Op::SystemLine, "Undefined"}}}},
    MessageRow{0xF6, "Tune Request", {{{Op::SystemLine, "Tune Request"}}}},
    MessageRow{0xF7, "End of Exclusive", {{{Op::SystemLine, "End of Exclusive"}}}},
    MessageRow{0xF8, "Timing Clock", {{{Op::SystemLine, "Timing Clock"}}}},
    MessageRow{0xF9, "-", {{{Op::SystemLine, "Undefined"}}}},
    MessageRow{0xFA, "Start", {{{Op::SystemLine, "Start"}}}},
    MessageRow{0xFB, "Continue", {{{Op::SystemLine, "Continue"}}}},
    MessageRow{0xFC, "Stop", {{{Op::SystemLine, "Stop"}}}},
    MessageRow{0xFD, "-", {{{Op::SystemLine, "Undefined"}}}},
    MessageRow{0xFF, "System Reset", {{{Op::SystemLine, "System Reset"}}}},
};

// The row of each CurrentStatus 0 to 255, or -1.
constexpr std::array<std::int8_t, 256> kRowOfStatus = [] {
  std::array<std::int8_t, 256> rows{};
  rows.fill(-1);
  for (std::size_t i = 0; i < kMessageRows.size(); ++i) {
    rows[static_cast<std::size_t>(kMessageRows[i].Status)] = static_cast<std::int8_t>(i);
  }
  return rows;
}();

const MessageRow* RowOf(Int16 status) {
  if (status < 0 || status > 255) return nullptr;
  const std::int8_t row = kRowOfStatus[static_cast<std::size_t>(status)];
  return row < 0 ? nullptr : &kMessageRows[static_cast<std::uint8_t>(row)];
}

// A description put together from parts without allocating: at most 32 characters are shown.
class Description {
 public:
  Description& Add(std::string_view part) {
    const std::size_t length = std::min(part.size(), text_.size() - size_);
    std::memcpy(text_.data() + size_, part.data(), length);
    size_ += length;
    return *this;
  }
  Description& AddNumber(int number) {
    std::array<char, 4> digits{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0 && count < digits.size());
    while (count > 0) Add(std::string_view(&digits[--count], 1));
    return *this;
  }
  std::string_view View() const { return std::string_view(text_.data(), size_); }

 private:
  std::array<char, kDescriptionWidth> text_{};
  std::size_t size_ = 0;
};

// The message's next byte, waited for within the message bound. False when it did not come (a
// cut-off message, or the input has ended): the message is given up, the state kept as it is.
bool ReadNext(MonitorState& monitor, DriverState& driver) {
  std::uint8_t byte = 0;
  if (!ReadData(driver, 1, &byte, driver.Bounds.MessageByte)) return false;
  monitor.Decoder.ReceivedByte = byte;
  monitor.Out->Byte(byte);
  return true;
}

std::string_view ControllerName(const ControllerNames& names, Int16 number) {
  if (number < 0 || number >= static_cast<Int16>(names.size())) return kControllerOutOfRange;
  return names[static_cast<std::size_t>(number)];
}

// Runs one step; false when the message was given up.
bool RunStep(MonitorState& monitor, DriverState& driver, const Step& step) {
  DecoderState& decoder = monitor.Decoder;
  switch (step.Kind) {
    case Op::End:
      return false;
    case Op::StatusLine:
      if (decoder.DataByteFlag) return true;  // running status: the byte in hand is data
      PrintEventLine(
          monitor, decoder.ReceivedByte,
          Description().Add(step.Text).Add(" ").AddNumber(decoder.CurrentChannel + 1).View());
      return ReadNext(monitor, driver);
    case Op::DataLine:
      PrintEventLine(monitor, decoder.ReceivedByte, step.Text);
      return true;
    case Op::ControllerLine:
      PrintEventLine(monitor, decoder.ReceivedByte,
                     Description()
                         .Add(" ")
                         .Add(ControllerName(monitor.Controllers, decoder.ReceivedByte))
                         .View());
      return true;
    case Op::SystemLine:
      PrintEventLine(monitor, decoder.CurrentStatus, step.Text);
      return true;
    case Op::Read:
      return ReadNext(monitor, driver);
    case Op::ExclusiveBody:
      while (decoder.ReceivedByte != kEndOfExclusive) {
        PrintEventLine(monitor, decoder.ReceivedByte, " Data");
        if (!ReadNext(monitor, driver)) return false;
      }
      PrintEventLine(monitor, decoder.ReceivedByte, "End of Exclusive");
      return true;
  }
  return false;
}

// Whether the filter hides the message that `status` begins (or that a data byte continues under
// running status): the kind the MIDI 1.0 parser gives that status byte, and its channel.
bool FilterHides(const midi::Filter& filter, const DecoderState& decoder, Int16 byte) {
  if (!filter.Active()) return false;
  const Int16 status = byte == kActiveSensing ? byte
                       : decoder.CurrentStatus >= kSystemExclusive
                           ? decoder.CurrentStatus
                           : static_cast<Int16>(decoder.CurrentStatus | decoder.CurrentChannel);
  if (status < midi::kNoteOff || status > midi::kReset) return false;
  return !filter.ShowsStatus(static_cast<std::uint8_t>(status));
}

}  // namespace

void InitControllerNames(ControllerNames& names) {
  for (const ControllerRange& range : kControllerRanges) {
    for (int number = range.First; number <= range.Last; ++number) {
      names[static_cast<std::size_t>(number)] = range.Name;
    }
  }
}

void DecodeMessage(MonitorState& monitor, DriverState& driver) {
  DecoderState& decoder = monitor.Decoder;
  if (!ReadNext(monitor, driver)) return;
  const Int16 byte = decoder.ReceivedByte;
  monitor.Hidden = false;
  if (byte == kActiveSensing) {
    if (!FilterHides(monitor.Filter, decoder, byte)) monitor.Out->ShowNotice(kActiveSensingNotice);
    return;
  }
  if (byte > 127) {
    decoder.CurrentStatus = static_cast<Int16>(byte & midi::kStatusKindMask);
    decoder.CurrentChannel = static_cast<Int16>(byte & midi::kChannelMask);
    decoder.DataByteFlag = False;
  } else {
    decoder.DataByteFlag = True;
  }
  // A system byte becomes the whole status; so does a data byte after System Exclusive, which
  // then matches no row.
  if (decoder.CurrentStatus == kSystemExclusive) decoder.CurrentStatus = byte;
  // A hidden message leaves the screen as it is, the notice line included.
  monitor.Hidden = FilterHides(monitor.Filter, decoder, byte);
  if (!monitor.Hidden) monitor.Out->ClearNotice();
  const MessageRow* row = RowOf(decoder.CurrentStatus);
  if (row == nullptr) return;
  for (const Step& step : row->Steps) {
    if (!RunStep(monitor, driver, step)) return;
  }
}

}  // namespace varnelodium
