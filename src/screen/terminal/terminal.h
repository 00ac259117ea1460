// The real terminal: it shows the console model (Display) and delivers the keyboard and the
// mouse (InputDevice). ncursesw sets the terminal up, reads its keys and mouse reports and gives
// it back; the frames are made by FrameWriter from the terminal's terminfo description, and each
// goes out in one write that never blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screen/display.h"
#include "screen/input_device.h"
#include "screen/mouse_service.h"
#include "screen/terminal/frame_writer.h"
#include "screen/terminal/terminal_keys.h"
#include "screen/terminal/terminal_type.h"
#include "screen/text_console.h"

// The curses types, declared as ncurses names them, so that this header does not bring in the
// macros of <curses.h>.
struct screen;
struct _win_st;  // NOLINT(bugprone-reserved-identifier): the name is ncurses' own

namespace varnelodium {

// The request to make the terminal larger, with its size, in rows that fit its width.
std::vector<std::string> SizeRequestLines(int rows, int columns);

class Terminal final : public Display, public InputDevice {
 public:
  // Where the terminal's mouse reports go; MouseReport, the mouse service's entry, by default.
  using MouseSink =
      std::function<void(MouseState& mouse, MouseEventKind kind, int row, int column)>;

  struct Options {
    std::FILE* Output = nullptr;  // the terminal's output side
    std::FILE* Input = nullptr;   // the terminal's input side
    const char* Type = nullptr;   // the terminal type, or null for the one in TERM
    MouseSink Mouse = MouseReport;
    // After a look at the keyboard that found nothing, Pump does not look again for this long.
    // While MIDI data keeps the program's passes coming, every look would cost a system call;
    // a key is still taken within this time. Zero looks every time.
    std::chrono::microseconds QuietInterval{0};
    // Shows no colours whatever the terminal has (NO_COLOR): reverse video and bold only.
    bool NoColour = false;
  };

  // The process's own terminal on standard input and output. Takes the character type of the
  // user's locale first, so that a UTF-8 terminal shows code page 437 as Unicode.
  static std::unique_ptr<Terminal> OpenProcessTerminal();

  // Takes over the terminal: alternate screen, no echo, keys one at a time, cursor hidden, mouse
  // reports on where the terminal has them. Throws TerminalUnavailable.
  explicit Terminal(const Options& options);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Present(TextConsole& console, const MouseState& mouse) override;
  bool Behind(const TextConsole& console, const MouseState& mouse) const override;
  void Restore() override;
  int Descriptor() const override;

  void Pump(MouseState& mouse) override;
  void NoteWaiting() override { quiet_until_ = {}; }
  RawKey NextKey() override;
  bool HasMouse() const override { return mouse_; }

  // The terminal's size as last seen, and whether it is too small for the screen (so that it
  // shows the request to make it larger instead).
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  bool TooSmall() const { return rows_ < kRows || columns_ < kColumns; }
  // Bytes of earlier frames that the terminal has not taken yet.
  std::size_t OutputWaiting() const { return pending_.size(); }

 private:
  void SetUpGlyphs();
  void SetUpMouse();
  void NoteSize();
  void ShowSizeRequest();
  void TakeMouseEvent(MouseState& mouse);
  void OpenOutput(std::FILE* output);
  void CloseOutput();
  void TurnOffFlowControl();
  void WriteOut();
  void WriteOutBeforeEnd();
  void Suspend();

  ::screen* screen_ = nullptr;
  ::_win_st* input_window_ = nullptr;  // 1x1, never drawn into: wgetch refreshes nothing
  std::FILE* input_ = nullptr;
  int output_descriptor_ = -1;  // the terminal as the caller gave it
  // curses' own descriptor of the terminal and its stream: curses sets the terminal's modes
  // through it and writes what it switches on and off at the start, the end and around Ctrl-Z.
  // The frames are written by FrameWriter, not by curses.
  int curses_descriptor_ = -1;
  std::FILE* curses_output_ = nullptr;
  int writer_ = -1;      // the terminal opened anew, without blocking
  std::string pending_;  // output the terminal has not taken yet
  std::unique_ptr<FrameWriter> frames_;
  MouseSink mouse_sink_ = MouseReport;

  bool utf8_ = false;
  bool mouse_ = false;
  bool motion_ = false;  // any-motion reports asked for beside what curses asks for
  bool restored_ = false;

  int rows_ = 0;
  int columns_ = 0;
  bool full_redraw_ = true;
  bool request_shown_ = false;
  std::uint64_t generation_ = 0;
  PointerCell pointer_;  // as last drawn
  bool left_down_ = false;

  std::chrono::microseconds quiet_interval_{0};
  bool no_colour_ = false;
  std::chrono::steady_clock::time_point quiet_until_{};  // no look at the keyboard before this

  std::deque<RawKey> keys_;
  EscapeSequences escapes_;  // sequences curses did not know, taken whole
  std::chrono::steady_clock::time_point escape_time_{};  // when their last character came
};

}  // namespace varnelodium
