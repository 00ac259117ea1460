#include "screen/terminal/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "core/locale.h"
#include "screen/terminal/terminal_colours.h"
#include "screen/terminal/terminal_keys.h"
#include "screen/terminal/terminal_type.h"

namespace varnelodium {
namespace {

// Long enough for the rest of an F-key's sequence to arrive, short enough that a lone ESC is
// taken at once: a key typed after it is that key.
constexpr int kEscapeDelayMs = 25;
// How long an escape sequence that curses did not know may wait for its next character before it
// is taken as ended: a terminal sends a key's sequence at once, though a slow line may split it.
constexpr std::chrono::milliseconds kSequenceGap{100};

// How long the process's terminal is not asked for keys again after it had none, unless the
// program's wait finds it readable (NoteWaiting): while MIDI data keeps the program busy without
// a wait, a key waits at most this long, below what a person notices, and the passes that find a
// MIDI byte waiting cost no system call for the keyboard.
constexpr std::chrono::milliseconds kQuietInterval{100};
// At the end, how long output the terminal has not taken yet may hold the program.
constexpr int kLastOutputMs = 100;

// Any-motion mouse reports (xterm's mode 1003). curses asks the terminal only for what its
// terminfo entry says (for xterm, presses and releases in the SGR form), so the pointer would
// not follow the mouse. The mode is written straight to the terminal (curses' putp would write
// to standard output, not to this screen's terminal), and switched off again in Restore.
constexpr std::string_view kMotionReportsOn = "\033[?1003h";
constexpr std::string_view kMotionReportsOff = "\033[?1003l";

void WriteToTerminal(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal is gone: nothing left to switch
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

constexpr mmask_t kMouseEvents = ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION;
constexpr mmask_t kLeftClicks = BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON1_TRIPLE_CLICKED;
constexpr mmask_t kAnyRelease =
    BUTTON1_RELEASED | BUTTON2_RELEASED | BUTTON3_RELEASED | BUTTON4_RELEASED | BUTTON5_RELEASED;

// Ctrl-Z: the handler only notes it; the terminal is given back and the program stopped at the
// next look at the keyboard, outside any frame.
volatile std::sig_atomic_t suspendAsked = 0;

void OnSuspendKey(int) {
  suspendAsked = 1;
}

// A resize: the handler only notes it; the size is asked at the next look at the keyboard.
volatile std::sig_atomic_t resized = 0;

void OnResize(int) {
  resized = 1;
}

// Takes the signal where it has its default action (or, for a resize, is ignored). curses then
// leaves it alone: it would switch Ctrl-Z's off and on around every frame, and resize its own
// picture of the screen, which this adapter does not use.
void CatchSignal(int signal, void (*handler)(int)) {
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) != 0) return;
  if (current.sa_handler != SIG_DFL && !(signal == SIGWINCH && current.sa_handler == SIG_IGN)) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

// How each attribute byte shows on the current curses terminal. Without colours (NO_COLOR, or a
// terminal that has none) the screen shows in reverse video and bold only.
std::array<CellLook, 256> TerminalLooks(bool noColour) {
  ColourDepth depth = ColourDepth::None;
  if (!noColour && !TerminalCapability("setaf").empty() && !TerminalCapability("setab").empty()) {
    depth = DepthFor(tigetnum("colors"));
  }
  std::array<CellLook, 256> looks{};
  for (int attribute = 0; attribute < 256; ++attribute) {
    looks[static_cast<std::size_t>(attribute)] =
        LookOf(static_cast<std::uint8_t>(attribute), depth);
  }
  return looks;
}

// The monotonic clock to a few milliseconds, which is all the quiet interval and an escape
// sequence's gap need: Pump is called for every MIDI message while bytes keep coming, and the
// coarse clock costs a fraction of the exact one.
std::chrono::steady_clock::time_point CoarseNow() {
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return std::chrono::steady_clock::now();
  return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                               std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

std::vector<std::string> SizeRequestLines(int rows, int columns) {
  const std::string text = "Please make the terminal at least " + std::to_string(kColumns) + "x" +
                           std::to_string(kRows) + " (it is " + std::to_string(columns) + "x" +
                           std::to_string(rows) + ")";
  // Broken between words into rows of at most `columns`; a word longer than that (on a terminal
  // narrower than any word) is cut.
  const auto width = static_cast<std::size_t>(std::max(columns, 1));
  std::vector<std::string> rowTexts;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', at);
    const std::string word = text.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (!rowTexts.empty() && rowTexts.back().size() + 1 + word.size() <= width) {
      rowTexts.back() += ' ' + word;
    } else {
      rowTexts.push_back(word.substr(0, width));
    }
  }
  return rowTexts;
}

std::unique_ptr<Terminal> Terminal::OpenProcessTerminal() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    throw TerminalUnavailable(
        "Varnelodium needs a terminal for its screen, and its standard input and output are "
        "not one." +
        UseDumpInstead());
  }
  Options options;
  options.Output = stdout;
  options.Input = stdin;
  options.QuietInterval = kQuietInterval;
  options.NoColour = ColoursRefused(std::getenv("NO_COLOR"));
  return std::make_unique<Terminal>(options);
}

Terminal::Terminal(const Options& options)
    : input_(options.Input),
      output_descriptor_(options.Output != nullptr ? fileno(options.Output) : -1),
      mouse_sink_(options.Mouse != nullptr ? options.Mouse : MouseReport),
      quiet_interval_(options.QuietInterval),
      no_colour_(options.NoColour) {
  if (options.Output == nullptr || options.Input == nullptr) {
    throw TerminalUnavailable("Varnelodium needs a terminal for its screen." + UseDumpInstead());
  }
  CheckTerminalType(options.Type, fileno(options.Output));
  OpenOutput(options.Output);
  CatchSignal(SIGTSTP, OnSuspendKey);
  CatchSignal(SIGWINCH, OnResize);
  screen_ = newterm(options.Type, curses_output_, options.Input);
  if (screen_ == nullptr) {
    CloseOutput();
    throw TerminalUnavailable("The terminal \"" + TerminalName(options.Type) +
                              "\" could not be set up for the screen." + UseDumpInstead());
  }
  set_term(screen_);
  utf8_ = LocaleIsUtf8();
  cbreak();
  noecho();
  nonl();
  TurnOffFlowControl();
  set_escdelay(kEscapeDelayMs);
  curs_set(0);
  leaveok(stdscr, TRUE);
  input_window_ = newwin(1, 1, 0, 0);
  keypad(input_window_, TRUE);
  nodelay(input_window_, TRUE);
  untouchwin(input_window_);
  frames_ = std::make_unique<FrameWriter>(ControlsFromTerminfo(), TerminalGlyphs(utf8_),
                                          TerminalLooks(no_colour_));
  SetUpMouse();
  // curses' first update: what it switches on at the start (the alternate screen, the keypad)
  // goes out now, and it has nothing more to write until the end.
  doupdate();
  getmaxyx(stdscr, rows_, columns_);
  NoteSize();
}

Terminal::~Terminal() {
  Restore();
  if (screen_ != nullptr) {
    set_term(screen_);
    if (input_window_ != nullptr) delwin(input_window_);
    delscreen(screen_);
  }
  CloseOutput();
}

// curses gets a descriptor of its own for the terminal, through which it sets the terminal's
// modes; the frames go out through another, opened anew so that it may be non-blocking without
// changing how curses and the rest of the process write to the terminal.
void Terminal::OpenOutput(std::FILE* output) {
  const int descriptor = fileno(output);
  curses_descriptor_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (curses_descriptor_ >= 0) curses_output_ = ::fdopen(curses_descriptor_, "w");
  if (curses_output_ == nullptr) {
    if (curses_descriptor_ >= 0) ::close(curses_descriptor_);
    curses_descriptor_ = -1;
    throw TerminalUnavailable("The terminal could not be set up for the screen: " +
                              std::string(std::strerror(errno)) + "." + UseDumpInstead());
  }
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  writer_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

void Terminal::CloseOutput() {
  if (curses_output_ != nullptr) std::fclose(curses_output_);
  curses_output_ = nullptr;
  curses_descriptor_ = -1;
  if (writer_ >= 0) ::close(writer_);
  writer_ = -1;
}

// Ctrl-S and Ctrl-Q are keys like any other: with flow control on, Ctrl-S would stop the output,
// and a program whose output cannot go out would stop with it.
void Terminal::TurnOffFlowControl() {
  termios modes{};
  if (::tcgetattr(curses_descriptor_, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  if (::tcsetattr(curses_descriptor_, TCSANOW, &modes) == 0) def_prog_mode();
}

// Writes what the terminal takes now; the rest is kept for the next frame.
void Terminal::WriteOut() {
  const bool ownWriter = writer_ >= 0;
  const int descriptor = ownWriter ? writer_ : curses_descriptor_;
  int flags = 0;
  if (!ownWriter) {
    flags = ::fcntl(descriptor, F_GETFL);
    ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  }
  std::size_t taken = 0;
  while (taken < pending_.size()) {
    const ssize_t count = ::write(descriptor, pending_.data() + taken, pending_.size() - taken);
    if (count > 0) {
      taken += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      taken = pending_.size();  // the terminal is gone: nothing is worth keeping
    }
  }
  pending_.erase(0, taken);
  if (!ownWriter) ::fcntl(descriptor, F_SETFL, flags);
}

// Before curses writes to the terminal again (at the end, around Ctrl-Z), the rest of the output
// gets a short time to go out, with what leaves the terminal's modes plain; what the terminal
// still does not take then is thrown away, with what it holds, so that curses' sequences fit.
void Terminal::WriteOutBeforeEnd() {
  if (frames_ != nullptr) frames_->Release(pending_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLastOutputMs);
  while (!pending_.empty()) {
    WriteOut();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (pending_.empty() || left.count() <= 0) break;
    pollfd entry{writer_ >= 0 ? writer_ : curses_descriptor_, POLLOUT, 0};
    ::poll(&entry, 1, static_cast<int>(left.count()));
  }
  if (pending_.empty()) return;
  pending_.clear();
  ::tcflush(curses_descriptor_, TCOFLUSH);
}

void Terminal::SetUpMouse() {
  mousemask(kMouseEvents, nullptr);
  mouse_ = has_mouse();
  if (!mouse_) {
    mousemask(0, nullptr);
    return;
  }
  mouseinterval(0);
  if (TerminalCapability("kmous").starts_with("\033[")) {
    WriteToTerminal(output_descriptor_, kMotionReportsOn);
    motion_ = true;
  }
}

int Terminal::Descriptor() const {
  return fileno(input_);
}

// The terminal's size from the terminal itself; a new size is drawn in full.
void Terminal::NoteSize() {
  winsize size{};
  if (::ioctl(output_descriptor_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return;
  }
  if (size.ws_row == rows_ && size.ws_col == columns_) return;
  rows_ = size.ws_row;
  columns_ = size.ws_col;
  full_redraw_ = true;
  request_shown_ = false;
}

bool Terminal::Behind(const TextConsole& console, const MouseState& mouse) const {
  if (restored_) return false;
  if (!pending_.empty()) return true;
  if (TooSmall() && request_shown_ && !full_redraw_) return false;
  return full_redraw_ || console.Generation != generation_ || PointerAt(mouse, console) != pointer_;
}

void Terminal::Present(TextConsole& console, const MouseState& mouse) {
  if (restored_) return;
  // While the terminal has not taken the last frame, the next one waits: the changes add up in
  // the model and go out together once it has.
  if (!pending_.empty()) {
    WriteOut();
    if (!pending_.empty()) return;
  }
  const PointerCell spot = PointerAt(mouse, console);
  // Nothing changed: nothing to compare, nothing to send.
  if (!full_redraw_ && console.Generation == generation_ && spot == pointer_) return;
  const ConsoleChanges changes = TakeChanges(console);
  generation_ = console.Generation;
  if (TooSmall()) {
    ShowSizeRequest();
    return;
  }
  if (full_redraw_) {
    frames_->Forget(rows_, columns_);
    full_redraw_ = false;
  }
  pointer_ = spot;
  frames_->Frame(console.Cells, spot,
                 ScrollHint{changes.ScrollTop, changes.ScrollBottom, changes.ScrollCount},
                 pending_);
  WriteOut();
}

void Terminal::ShowSizeRequest() {
  full_redraw_ = true;  // the model is drawn in full once the terminal is large enough
  pointer_ = PointerCell{};
  if (request_shown_) return;
  frames_->Forget(rows_, columns_);
  frames_->Message(SizeRequestLines(rows_, columns_), pending_);
  WriteOut();
  request_shown_ = true;
}

// Gives the terminal back as the shell had it, stops the program until it is continued, then
// takes the terminal again and draws the whole screen.
void Terminal::Suspend() {
  suspendAsked = 0;
  set_term(screen_);
  WriteOutBeforeEnd();
  if (motion_) WriteToTerminal(output_descriptor_, kMotionReportsOff);
  endwin();
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
  if (motion_) WriteToTerminal(output_descriptor_, kMotionReportsOn);
  doupdate();  // curses takes the terminal again: its modes, the alternate screen
  full_redraw_ = true;
  NoteSize();
}

void Terminal::Pump(MouseState& mouse) {
  if (restored_) return;
  if (suspendAsked != 0) Suspend();
  if (resized != 0) {
    resized = 0;
    NoteSize();
  }
  const auto now = CoarseNow();
  if (escapes_.Open() && now - escape_time_ >= kSequenceGap) escapes_.End(keys_);
  if (now < quiet_until_) return;
  set_term(screen_);
  bool took = false;
  for (;;) {
    // A touched input window would be refreshed by wget_wch, over the screen's top left cell.
    untouchwin(input_window_);
    wint_t character = 0;
    const int result = wget_wch(input_window_, &character);
    if (result == ERR) {
      // curses gives an ESC as a character once its escape delay has passed without the rest
      // of a key it knows: where nothing more has come either, it is the Escape key alone, and
      // a key typed after it is that key.
      if (escapes_.Lone()) escapes_.End(keys_);
      // Keys come in bursts (an F-key's sequence, a mouse report): after one, look again at once.
      quiet_until_ = took ? std::chrono::steady_clock::time_point{} : now + quiet_interval_;
      break;
    }
    took = true;
    if (result != KEY_CODE_YES) {
      const auto code = static_cast<std::uint32_t>(character);
      if (!escapes_.Take(code, keys_)) keys_.push_back(KeyFromCharacter(code));
      escape_time_ = now;
    } else if (character == KEY_MOUSE) {
      TakeMouseEvent(mouse);
    } else if (character == KEY_RESIZE) {
      NoteSize();  // where a handler of the program's own left the resize to curses
    } else if (!escapes_.TakeCursesKey()) {
      keys_.push_back(KeyFromCurses(static_cast<int>(character)));
    }
  }
}

RawKey Terminal::NextKey() {
  if (keys_.empty()) return RawKey{};
  const RawKey key = keys_.front();
  keys_.pop_front();
  return key;
}

// One mouse report as the mouse service takes it. The pointer cannot leave the 80x25 screen, so
// a report beyond it counts at its edge; while the terminal is too small and shows the request
// instead of the screen, reports are dropped.
void Terminal::TakeMouseEvent(MouseState& mouse) {
  MEVENT event{};
  if (getmouse(&event) != OK || TooSmall()) return;
  const int row = std::clamp(event.y + 1, 1, kRows);
  const int column = std::clamp(event.x + 1, 1, kColumns);
  const mmask_t state = event.bstate;
  bool button = false;
  const auto report = [&](MouseEventKind kind) {
    mouse_sink_(mouse, kind, row, column);
    button = true;
  };
  if ((state & BUTTON1_PRESSED) != 0) {
    report(MouseEventKind::LeftPress);
    left_down_ = true;
  }
  if ((state & kLeftClicks) != 0) {
    // A press and a release that arrived together, merged by curses.
    report(MouseEventKind::LeftClick);
    left_down_ = false;
  } else if ((state & BUTTON1_RELEASED) != 0 ||
             (left_down_ && ((state & kAnyRelease) != 0 || state == 0))) {
    // Also a release that does not say which button it was, while the left one is down.
    report(MouseEventKind::LeftRelease);
    left_down_ = false;
  }
  if (!button) mouse_sink_(mouse, MouseEventKind::Move, row, column);
  // The wheel pages as PgUp and PgDn do.
  if ((state & BUTTON4_PRESSED) != 0) keys_.push_back(KeyFromCurses(KEY_PPAGE));
  if ((state & BUTTON5_PRESSED) != 0) keys_.push_back(KeyFromCurses(KEY_NPAGE));
}

void Terminal::Restore() {
  if (restored_ || screen_ == nullptr) return;
  restored_ = true;
  set_term(screen_);
  WriteOutBeforeEnd();
  if (motion_) WriteToTerminal(output_descriptor_, kMotionReportsOff);
  if (mouse_) mousemask(0, nullptr);
  curs_set(1);
  endwin();
}

}  // namespace varnelodium
