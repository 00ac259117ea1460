// libFuzzer target for the decoder and its event lines: arbitrary bytes arrive at MIDI In of the
// built-in interface emulation and go through the real driver into DecodeMessage, as in the
// monitor.
//
// The first byte chooses the run:
// - bit 0 clear: --dump. The lines go to a memory stream; each must be exactly 41 characters and
//   a line feed.
// - bit 0 set: the screen model, with Print and File on (a printer file and monitor.dat in a
//   temporary directory). The next four bytes set the clock for the log headers. The console
//   model must stay within its cells and show the last lines the log holds; the log must be
//   made of 51-byte headers and 43-byte lines; the printer must get the same lines.
// - bits 1 to 7: 0 lets every byte arrive at once; n > 0 lets them arrive in bursts of n bytes
//   two seconds apart, so that the messages a burst cuts off are given up after the bound.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/event_loop.h"
#include "control/monitor_mode.h"
#include "control/program_state.h"
#include "driver/emulation/emulated_mpu401.h"
#include "driver/emulation/memory_source.h"
#include "monitor/dump_sink.h"
#include "monitor/event_line.h"
#include "monitor/screen_sink.h"
#include "screen/screen_layout.h"
#include "support/console_text.h"
#include "support/fake_clock.h"
#include "support/wiring.h"

namespace varnelodium {
namespace {

using namespace std::chrono_literals;

constexpr Duration kBurstGap = 2s;
// The log is switched off and on again after this many messages, to make several blocks.
constexpr int kMessagesPerBlock = 97;
// The cells are looked at after this many messages (and at the end).
constexpr int kMessagesPerCellCheck = 16;
constexpr std::string_view kNotice = "Active Sensing ON";
constexpr int kNoticeColumn = 32;
constexpr std::uint8_t kNormal = 0x07;
constexpr std::uint8_t kBright = 0x0F;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "decoder_fuzz: %s\n", what);
  std::abort();
}

// A private directory for the log and printer files, made once per process and removed at its
// end.
class WorkDirectory {
 public:
  WorkDirectory() {
    const std::filesystem::path shm = "/dev/shm";  // no disk writes for the many fsyncs
    std::string pattern =
        ((std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
         "varnelodium-fuzz-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~WorkDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The first nine columns of an event line: the value in hexadecimal and in decimal, agreeing.
void CheckEventLine(std::string_view line) {
  Check(line.size() == kEventLineLength, "an event line is not 41 characters");
  Check((line[0] == ' ' || IsHexDigit(line[0])) && IsHexDigit(line[1]), "bad hexadecimal field");
  Check(line[0] != '0', "hexadecimal field with a leading zero");
  Check(line.substr(2, 2) == "  " && line.substr(7, 2) == "  ", "bad blanks between fields");
  const int hex =
      static_cast<int>(std::strtol(std::string(line.substr(0, 2)).c_str(), nullptr, 16));
  const std::string decimal(line.substr(4, 3));
  Check(decimal.find_first_not_of(' ') != std::string::npos, "empty decimal field");
  Check(std::atoi(decimal.c_str()) == hex, "hexadecimal and decimal fields disagree");
  Check(std::to_string(hex).size() + decimal.find_first_not_of(' ') == 3,
        "decimal field not right-aligned");
  Check(line.find_first_of("\r\n") == std::string_view::npos, "line break inside a line");
  Check(line.back() == ' ', "the description fills the whole field");
}

// " ", the date and time, 22 hyphens, each with CR LF.
void CheckHeader(std::string_view header) {
  Check(header.substr(0, 3) == " \r\n", "header line 1");
  const std::string_view stamp = header.substr(3, 22);
  for (const std::size_t digit : {0, 1, 3, 4, 6, 7, 8, 9, 14, 15, 17, 18, 20, 21}) {
    Check(stamp[digit] >= '0' && stamp[digit] <= '9', "header date or time digit");
  }
  Check(stamp[2] == '-' && stamp[5] == '-' && stamp.substr(10, 4) == "    " && stamp[16] == ':' &&
            stamp[19] == ':',
        "header date and time layout");
  Check(std::atoi(std::string(stamp.substr(14, 2)).c_str()) < 24, "header hour beyond 23");
  Check(std::atoi(std::string(stamp.substr(17, 2)).c_str()) < 60, "header minute beyond 59");
  Check(std::atoi(std::string(stamp.substr(20, 2)).c_str()) < 60, "header second beyond 59");
  Check(header.substr(25) == "\r\n----------------------\r\n", "header lines 2 and 3");
}

// The log: blocks of a 51-byte header and 43-byte lines. Returns its event lines.
std::vector<std::string> CheckLog(const std::string& log, int blocks) {
  std::vector<std::string> lines;
  int headers = 0;
  std::size_t at = 0;
  while (at < log.size()) {
    if (log.compare(at, 3, " \r\n") == 0) {
      Check(log.size() - at >= kLogHeaderLength, "log ends inside a header");
      CheckHeader(std::string_view(log).substr(at, kLogHeaderLength));
      at += kLogHeaderLength;
      ++headers;
      continue;
    }
    Check(headers > 0, "log does not start with a header");
    Check(log.size() - at >= kEventLineLength + 2, "log ends inside a line");
    const std::string_view line = std::string_view(log).substr(at, kEventLineLength);
    CheckEventLine(line);
    Check(log.compare(at + kEventLineLength, 2, "\r\n") == 0, "log line without CR LF");
    lines.emplace_back(line);
    at += kEventLineLength + 2;
  }
  Check(headers == blocks, "one header per switching-on of the log");
  return lines;
}

std::string Row(const TextConsole& console, int row, int first, int last) {
  return testing::RowText(console, row)
      .substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

bool RowIs(const TextConsole& console, int row, int first, int last, char c, std::uint8_t attr) {
  for (int column = first; column <= last; ++column) {
    const Cell& cell = console.Cells[row - 1][column - 1];
    if (cell.Char != c || cell.Attr != attr) return false;
  }
  return true;
}

// The console: cursor and pending changes in range, after every message.
void CheckCursor(const TextConsole& console) {
  Check(console.Row >= 1 && console.Row <= kRows, "cursor row off the screen");
  Check(console.Column >= 1 && console.Column <= kColumns, "cursor column off the screen");
  Check(console.Attr == kNormal, "colours not back to normal between operations");
  Check(console.ScrollCount >= 0, "negative pending scroll");
  if (console.ScrollCount > 0) {
    Check(console.ScrollTop == EventRegionTop && console.ScrollBottom == EventRegionBottom,
          "a scroll outside the event region");
  }
}

// The cells: the title and menu rows untouched; event lines only in columns 2 to 42 of the event
// region; the notice line blank or holding the notice.
void CheckCells(const TextConsole& console) {
  Check(RowIs(console, TitleBarRow, 1, kColumns, ' ', kNormal), "the title row was drawn on");
  Check(RowIs(console, MenuRow, 1, kColumns, ' ', kNormal), "the menu row was drawn on");
  for (int row = EventRegionTop; row <= EventRegionBottom; ++row) {
    Check(RowIs(console, row, 1, 1, ' ', kNormal), "column 1 of the event region written");
    Check(RowIs(console, row, 43, kColumns, ' ', kNormal), "event region written beyond col 42");
    for (int column = 2; column <= 42; ++column) {
      Check(console.Cells[row - 1][column - 1].Attr == kNormal, "event line not in normal colours");
    }
  }
  const bool blank = RowIs(console, NoticeLine, 1, kColumns, ' ', kNormal);
  bool notice = Row(console, NoticeLine, kNoticeColumn, kNoticeColumn + 16) == kNotice &&
                RowIs(console, NoticeLine, 1, kNoticeColumn - 1, ' ', kNormal) &&
                RowIs(console, NoticeLine, kNoticeColumn + 17, kColumns, ' ', kNormal);
  for (int column = kNoticeColumn; column < kNoticeColumn + 17; ++column) {
    notice = notice && console.Cells[NoticeLine - 1][column - 1].Attr == kBright;
  }
  Check(blank || notice, "the notice line holds something other than the notice");
}

struct Run {
  bool Screen = false;
  std::size_t Burst = 0;  // 0: every byte at once
  LocalTime Time{2024, 2, 29, 12, 0, 0, 0};
  std::span<const std::uint8_t> Midi;
};

Run ParseRun(const std::uint8_t* data, std::size_t size) {
  Run run;
  if (size == 0) return run;
  run.Screen = (data[0] & 1) != 0;
  run.Burst = data[0] >> 1;
  std::size_t used = 1;
  if (run.Screen && size >= 5) {
    run.Time.Hour = data[1] % 24;
    run.Time.Minute = data[2] % 60;
    run.Time.Second = data[3] % 60;
    run.Time.Hundredths = data[4] % 100;
    used = 5;
  }
  run.Midi = std::span(data + used, size - used);
  return run;
}

void AddMidi(MemorySource& source, const Run& run, MonoTime start) {
  if (run.Burst == 0) {
    source.Add(run.Midi, start);
    return;
  }
  MonoTime at = start;
  for (std::size_t first = 0; first < run.Midi.size(); first += run.Burst, at += kBurstGap) {
    source.Add(run.Midi.subspan(first, std::min(run.Burst, run.Midi.size() - first)), at);
  }
}

// Decodes until the input has ended, as --dump does; `afterMessage` runs after every message.
template <class After>
void DecodeAll(ProgramState& state, After afterMessage) {
  Int16 ignored = 0;
  SendCommand(state.Driver, CmdReset, ignored);
  SendCommand(state.Driver, CmdUartMode, ignored);
  Check(state.Driver.UartModeFlag == 1, "the interface is not in UART mode");
  for (int messages = 1;; ++messages) {
    if (DataWaiting(state.Driver)) {
      DecodeMessage(state.Monitor, state.Driver);
      afterMessage(messages);
    } else if (InputExhausted(state.Driver)) {
      return;
    } else {
      IdleWait(state, true);
    }
  }
}

void DumpRun(ProgramState& state, const Run& run) {
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* dump = ::open_memstream(&text, &length);
  DumpSink sink(dump);
  state.Monitor.Out = &sink;
  DecodeAll(state, [](int) {});
  std::fclose(dump);
  const std::string_view out(text, length);
  Check(length % (kEventLineLength + 1) == 0, "dump output is not whole lines");
  const std::size_t lines = length / (kEventLineLength + 1);
  Check(lines <= run.Midi.size(), "more lines than bytes");
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string_view line = out.substr(i * (kEventLineLength + 1), kEventLineLength + 1);
    Check(line.back() == '\n', "dump line does not end in a line feed");
    CheckEventLine(line.substr(0, kEventLineLength));
  }
  std::free(text);
}

void OpenLog(ProgramState& state) {
  state.Monitor.LogOn = True;
  OpenLogFile(state.Monitor.Log);
  WriteLogHeader(state.Monitor.Log, state.Io.Time->LocalNow());
}

void ScreenRun(ProgramState& state, const Run& run, testing::FakeClock& clock) {
  static const WorkDirectory work;
  const std::string& dir = work.Path();
  state.Monitor.Log.Path = dir + "/monitor.dat";
  state.Monitor.Print.Path = dir + "/printer.txt";
  ::unlink(state.Monitor.Log.Path.c_str());
  { std::ofstream(state.Monitor.Print.Path, std::ios::trunc); }
  clock.SetLocalTime(run.Time);
  SetColours(state.Screen.Console, NormalColours.Foreground, NormalColours.Background);
  ClearScreen(state.Screen.Console);
  TakeChanges(state.Screen.Console);
  state.Monitor.PrintOn = True;
  OpenLog(state);
  int blocks = 1;
  DecodeAll(state, [&](int messages) {
    CheckCursor(state.Screen.Console);
    if (messages % kMessagesPerCellCheck == 0) CheckCells(state.Screen.Console);
    if (messages % kMessagesPerBlock == 0) {
      CloseLogFile(state.Monitor.Log);
      OpenLog(state);
      ++blocks;
    }
  });
  CloseLogFile(state.Monitor.Log);
  ClosePrinter(state.Monitor.Print);
  CheckCursor(state.Screen.Console);
  CheckCells(state.Screen.Console);

  const std::vector<std::string> lines = CheckLog(ReadAll(state.Monitor.Log.Path), blocks);
  Check(lines.size() <= run.Midi.size(), "more lines than bytes");
  std::string printed;
  for (const std::string& line : lines) printed += line + "\r\n";
  Check(ReadAll(state.Monitor.Print.Path) == printed, "the printer did not get the logged lines");
  // The event region shows the last 22 lines, newest at the bottom, from column 2.
  const int rows = EventRegionBottom - EventRegionTop + 1;
  for (int k = 0; k < rows; ++k) {
    const int row = EventRegionBottom - k;
    const std::string shown = Row(state.Screen.Console, row, 2, 42);
    if (static_cast<std::size_t>(k) < lines.size()) {
      Check(shown == lines[lines.size() - 1 - static_cast<std::size_t>(k)],
            "the screen does not show the logged line");
    } else {
      Check(shown == std::string(kEventLineLength, ' '), "a line on screen that was not logged");
    }
  }
}

}  // namespace
}  // namespace varnelodium

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnelodium;
  const Run run = ParseRun(data, size);
  testing::FakeClock clock(std::chrono::milliseconds(250));
  auto memory = std::make_unique<MemorySource>();
  MemorySource& source = *memory;
  EmulatedMpu401 emulation(clock, std::move(memory));
  ProgramState state;
  testing::Wire(state, &emulation, clock);
  ScreenSink screen(state.Screen);
  state.Monitor.Out = &screen;
  SetInterfaceValues(state.Driver);
  InitControllerNames(state.Monitor.Controllers);
  AddMidi(source, run, clock.Now());
  if (run.Screen) {
    ScreenRun(state, run, clock);
  } else {
    DumpRun(state, run);
  }
  return 0;
}
