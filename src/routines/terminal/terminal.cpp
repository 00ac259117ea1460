#include "routines/terminal/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/locale.h"
#include "routines/cp437.h"
#include "routines/terminal/terminal_keys.h"
#include "routines/terminal/terminal_type.h"

namespace varnelodium {
namespace {

// Long enough for the rest of an F-key's sequence to arrive, short enough that a lone ESC is
// taken at once.
constexpr int kEscapeDelayMs = 25;
// How long an escape sequence that curses did not know may wait for its next character before it
// is taken as ended: a terminal sends a key's sequence at once, though a slow line may split it.
constexpr std::chrono::milliseconds kSequenceGap{100};

// How long the process's terminal is not asked for keys again after it had none, unless the
// program's wait finds it readable (NoteWaiting): while MIDI data keeps the program busy without
// a wait, a key waits at most this long, below what a person notices, and the passes that find a
// MIDI byte waiting cost no system call for the keyboard.
constexpr std::chrono::milliseconds kQuietInterval{100};
// Room in the pipe that takes what curses writes for one frame: far more than a whole screen.
constexpr int kCaptureRoom = 1 << 20;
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

// Takes SIGTSTP where it has its default action. curses then leaves it alone (it would otherwise
// switch it off and on around every frame, two system calls each time).
void CatchSuspendKey() {
  struct sigaction current {};
  if (::sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = OnSuspendKey;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTSTP, &action, nullptr);
}

std::string SizeRequest(int rows, int columns) {
  return "Please make the terminal at least " + std::to_string(kColumns) + "x" +
         std::to_string(kRows) + " (it is " + std::to_string(columns) + "x" + std::to_string(rows) +
         ")";
}

}  // namespace

// Each row as curses cells, and the model's cells they were made from, so that a frame converts
// only the cells that changed.
struct Terminal::ConvertedRows {
  std::array<std::array<cchar_t, kColumns>, kRows> Line{};
  std::array<std::array<Cell, kColumns>, kRows> From{};
  std::array<bool, kRows> Valid{};
};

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
  converted_ = std::make_unique<ConvertedRows>();
  OpenOutput(options.Output);
  CatchSuspendKey();
  // The size from the terminal itself, also after a resize, over LINES and COLUMNS.
  use_tioctl(TRUE);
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
  typeahead(-1);  // every update is finished, even while keys are waiting
  set_escdelay(kEscapeDelayMs);
  curs_set(0);
  leaveok(stdscr, TRUE);
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  input_window_ = newwin(1, 1, 0, 0);
  keypad(input_window_, TRUE);
  nodelay(input_window_, TRUE);
  untouchwin(input_window_);
  SetUpColours();
  SetUpGlyphs();
  SetUpMouse();
  SkipFirstRound();
  getmaxyx(stdscr, rows_, columns_);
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

// curses gets a descriptor of its own for the terminal: it sets the terminal's modes and asks
// its size through it, and during a frame it is pointed at the capture pipe. What curses wrote is
// then written to the terminal without blocking (WriteOut).
void Terminal::OpenOutput(std::FILE* output) {
  const int descriptor = fileno(output);
  curses_descriptor_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  terminal_copy_ = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
  if (curses_descriptor_ >= 0) curses_output_ = ::fdopen(curses_descriptor_, "w");
  if (curses_output_ == nullptr || terminal_copy_ < 0) {
    if (curses_output_ == nullptr && curses_descriptor_ >= 0) ::close(curses_descriptor_);
    curses_descriptor_ = -1;
    CloseOutput();
    throw TerminalUnavailable("The terminal could not be set up for the screen: " +
                              std::string(std::strerror(errno)) + "." + UseDumpInstead());
  }
  if (::pipe2(capture_.data(), O_CLOEXEC | O_NONBLOCK) == 0) {
    ::fcntl(capture_[1], F_SETPIPE_SZ, kCaptureRoom);
  } else {
    capture_ = {-1, -1};
  }
  // Opened anew, the terminal has a file description of its own that may be non-blocking without
  // changing how curses and the rest of the process write to it.
  const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  writer_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

void Terminal::CloseOutput() {
  if (curses_output_ != nullptr) std::fclose(curses_output_);
  curses_output_ = nullptr;
  curses_descriptor_ = -1;
  for (int* descriptor : {&terminal_copy_, &capture_[0], &capture_[1], &writer_}) {
    if (*descriptor >= 0) ::close(*descriptor);
    *descriptor = -1;
  }
}

// Ctrl-S and Ctrl-Q are keys like any other: with flow control on, Ctrl-S would stop the output,
// and a program whose output cannot go out would stop with it.
void Terminal::TurnOffFlowControl() {
  termios modes{};
  if (::tcgetattr(curses_descriptor_, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  if (::tcsetattr(curses_descriptor_, TCSANOW, &modes) == 0) def_prog_mode();
}

// curses writes every cursor movement on its own until the screen has been left and taken again
// once; after that a frame goes out in one write. That round is made into the capture and thrown
// away: the terminal stays as set up, and curses' picture of it (a blank screen) is right.
void Terminal::SkipFirstRound() {
  if (capture_[1] < 0) return;
  ::dup2(capture_[1], curses_descriptor_);
  endwin();
  doupdate();
  ::dup2(terminal_copy_, curses_descriptor_);
  std::array<char, 4096> buffer;
  while (::read(capture_[0], buffer.data(), buffer.size()) > 0) {
  }
}

// curses brings the terminal up to date into the capture pipe; the frame is then written out.
void Terminal::Update() {
  if (capture_[1] < 0) {
    doupdate();
    return;
  }
  ::dup2(capture_[1], curses_descriptor_);
  doupdate();
  ::dup2(terminal_copy_, curses_descriptor_);
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t count = ::read(capture_[0], buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    pending_.append(buffer.data(), static_cast<std::size_t>(count));
    if (static_cast<std::size_t>(count) < buffer.size()) break;
  }
  WriteOut();
}

// Writes what the terminal takes now; the rest is kept for the next frame.
void Terminal::WriteOut() {
  const bool ownWriter = writer_ >= 0;
  const int descriptor = ownWriter ? writer_ : terminal_copy_;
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

// At the end the rest of the output gets a short time to go out; what the terminal still does
// not take then is thrown away, with what it holds, so that the restoring sequences fit.
void Terminal::WriteOutBeforeEnd() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLastOutputMs);
  while (!pending_.empty()) {
    WriteOut();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (pending_.empty() || left.count() <= 0) break;
    pollfd entry{writer_ >= 0 ? writer_ : terminal_copy_, POLLOUT, 0};
    ::poll(&entry, 1, static_cast<int>(left.count()));
  }
  if (pending_.empty()) return;
  pending_.clear();
  ::tcflush(terminal_copy_, TCOFLUSH);
}

void Terminal::SetUpColours() {
  // Without colours (NO_COLOR, or a terminal that has none) curses' colours are never started:
  // the screen shows in reverse video and bold only.
  ColourDepth depth = ColourDepth::None;
  if (!no_colour_ && has_colors() && start_color() == OK) depth = DepthFor(COLORS, COLOR_PAIRS);
  colours_ = depth != ColourDepth::None;
  if (colours_) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < 8; ++foreground) {
        const auto curses = [&](int pair, int colour) {
          init_pair(static_cast<short>(pair), static_cast<short>(colour),
                    static_cast<short>(CursesColour(background)));
        };
        const int pair = ColourPairFor(foreground, background);
        if (pair != 0) curses(pair, CursesColour(foreground));
        // The bright colours are colour numbers 8..15 on a terminal that has them.
        if (depth == ColourDepth::Sixteen) {
          curses(BrightPairFor(foreground, background), CursesColour(foreground) + 8);
        }
      }
    }
  }
  for (int attribute = 0; attribute < 256; ++attribute) {
    looks_[static_cast<std::size_t>(attribute)] =
        LookOf(static_cast<std::uint8_t>(attribute), depth);
  }
}

void Terminal::SetUpGlyphs() {
  for (int byte = 0; byte < 256; ++byte) {
    Glyph& glyph = glyphs_[static_cast<std::size_t>(byte)];
    if (utf8_) {
      glyph.Character = static_cast<wchar_t>(Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
      continue;
    }
    const Cp437Fallback fallback = Cp437ToFallback(static_cast<std::uint8_t>(byte));
    glyph.Character = static_cast<wchar_t>(static_cast<unsigned char>(fallback.Character));
    glyph.Flags = fallback.AlternateSet ? A_ALTCHARSET : 0;
  }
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

void Terminal::NoteSize() {
  int rows = 0;
  int columns = 0;
  getmaxyx(stdscr, rows, columns);
  if (rows == rows_ && columns == columns_) return;
  rows_ = rows;
  columns_ = columns;
  full_redraw_ = true;
  request_shown_ = false;
  clearok(curscr, TRUE);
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
  set_term(screen_);
  NoteSize();
  const PointerCell spot = PointerAt(mouse, console);
  // Nothing changed: nothing to compare, nothing to send.
  if (!full_redraw_ && console.Generation == generation_ && spot == pointer_) return;
  const ConsoleChanges changes = TakeChanges(console);
  generation_ = console.Generation;
  if (TooSmall()) {
    ShowSizeRequest();
    return;
  }
  const bool anyRow = std::any_of(changes.DirtyRows.begin(), changes.DirtyRows.end(),
                                  [](bool dirty) { return dirty; });
  // Only the cursor moved, which is never shown: nothing to send.
  if (!full_redraw_ && !anyRow && changes.ScrollCount == 0 && spot == pointer_) return;
  if (full_redraw_) {
    DrawEverything(console);
  } else {
    std::array<bool, kRows> redraw = changes.DirtyRows;
    if (changes.ScrollCount > 0) {
      ScrollRows(changes.ScrollTop, changes.ScrollBottom, changes.ScrollCount, redraw);
    }
    for (int row = 1; row <= kRows; ++row) {
      if (redraw[static_cast<std::size_t>(row - 1)]) DrawRow(console, row);
    }
  }
  UpdatePointer(console, spot);
  wnoutrefresh(stdscr);
  Update();
}

void Terminal::ShowSizeRequest() {
  full_redraw_ = true;  // the model is drawn in full once the terminal is large enough
  pointer_drawn_ = false;
  pointer_ = PointerCell{};
  if (request_shown_) return;
  const std::string text = SizeRequest(rows_, columns_);
  const int length = static_cast<int>(text.size());
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  mvwaddnstr(stdscr, std::max(0, (rows_ - 1) / 2), std::max(0, (columns_ - length) / 2),
             text.c_str(), std::min(length, columns_));
  wnoutrefresh(stdscr);
  Update();
  request_shown_ = true;
}

void Terminal::DrawEverything(const TextConsole& console) {
  werase(stdscr);
  for (int row = 1; row <= kRows; ++row) DrawRow(console, row);
  pointer_drawn_ = false;
  full_redraw_ = false;
}

void Terminal::DrawRow(const TextConsole& console, int row) {
  const auto index = static_cast<std::size_t>(row - 1);
  auto& line = converted_->Line[index];
  auto& from = converted_->From[index];
  const bool valid = converted_->Valid[index];
  const auto& cells = console.Cells[index];
  for (std::size_t column = 0; column < cells.size(); ++column) {
    if (valid && from[column] == cells[column]) continue;
    from[column] = cells[column];
    const Glyph& glyph = glyphs_[cells[column].Char];
    const CellLook& look = looks_[cells[column].Attr];
    const wchar_t text[2] = {glyph.Character, L'\0'};
    setcchar(&line[column], text, static_cast<attr_t>(look.Flags | glyph.Flags),
             static_cast<short>(look.Pair), nullptr);
  }
  converted_->Valid[index] = true;
  mvwadd_wchnstr(stdscr, row - 1, 0, line.data(), kColumns);
  if (pointer_drawn_ && pointer_.Row == row) pointer_drawn_ = false;
}

void Terminal::DrawCell(int row, int column, Cell cell) {
  const Glyph& glyph = glyphs_[cell.Char];
  const CellLook& look = looks_[cell.Attr];
  const wchar_t text[2] = {glyph.Character, L'\0'};
  cchar_t shown{};
  setcchar(&shown, text, static_cast<attr_t>(look.Flags | glyph.Flags),
           static_cast<short>(look.Pair), nullptr);
  mvwadd_wchnstr(stdscr, row - 1, column - 1, &shown, 1);
}

// Lets the terminal scroll rows top..bottom up by `count` (curses sends the terminal's own
// scroll when the rows have moved in its picture of the screen), then marks the rows that came
// in at the bottom for drawing. A scroll that moves nothing the screen keeps is drawn instead.
void Terminal::ScrollRows(int top, int bottom, int count, std::array<bool, kRows>& redraw) {
  const auto first = redraw.begin() + std::clamp(top, 1, kRows) - 1;
  const auto last = redraw.begin() + std::clamp(bottom, 1, kRows);
  const bool valid = top >= 1 && bottom <= kRows && top <= bottom;
  if (!valid || count > bottom - top || std::all_of(first, last, [](bool row) { return row; })) {
    std::fill(valid ? first : redraw.begin(), valid ? last : redraw.end(), true);
    return;
  }
  // The pointer's look moves up with its row; the cell it lands on is drawn again.
  const bool pointerMoves = pointer_drawn_ && pointer_.Row >= top && pointer_.Row <= bottom;
  wsetscrreg(stdscr, top - 1, bottom - 1);
  scrollok(stdscr, TRUE);
  wscrl(stdscr, count);
  scrollok(stdscr, FALSE);
  wsetscrreg(stdscr, 0, rows_ - 1);
  std::fill(last - count, last, true);
  if (pointerMoves) {
    pointer_drawn_ = false;
    if (pointer_.Row - count >= top)
      redraw[static_cast<std::size_t>(pointer_.Row - count - 1)] = true;
  }
}

void Terminal::UpdatePointer(const TextConsole& console, const PointerCell& spot) {
  const auto modelCell = [&console](int row, int column) {
    return console.Cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  };
  if (pointer_drawn_ &&
      !(spot.Shown && spot.Row == pointer_.Row && spot.Column == pointer_.Column)) {
    DrawCell(pointer_.Row, pointer_.Column, modelCell(pointer_.Row, pointer_.Column));
    pointer_drawn_ = false;
  }
  if (spot.Shown) {
    DrawCell(spot.Row, spot.Column, spot.Look);
    pointer_drawn_ = true;
  }
  pointer_ = spot;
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
  doupdate();  // straight to the terminal: coming back sets its modes again
  clearok(curscr, TRUE);
  full_redraw_ = true;
}

void Terminal::Pump(MouseState& mouse) {
  if (restored_) return;
  if (suspendAsked != 0) Suspend();
  const auto now = std::chrono::steady_clock::now();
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
      NoteSize();
      full_redraw_ = true;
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
