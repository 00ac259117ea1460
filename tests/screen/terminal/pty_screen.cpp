/*
 * Runs a program against a real pseudo-terminal and shows what a terminal would display. The
 * program writes to the slave side; Sync and Drain read the master side into pending_, but only
 * Sync passes bytes on to libvterm. While libvterm parses them it calls SetTermProp, which updates
 * the mode flags through NoteProperty. At, Row and the flags therefore show the state as of the
 * last Sync, so call it before checking them.
 */
#include "screen/terminal/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <stdexcept>

namespace varnelodium::test {
namespace {

// VTermValue is a union, so the member read must fit the property. Returning 1 accepts the change;
// with 0 libvterm would not store it.
int SetTermProp(VTermProp property, VTermValue* value, void* user) {
  auto* screen = static_cast<PtyScreen*>(user);
  const bool isBoolean = property == VTERM_PROP_ALTSCREEN || property == VTERM_PROP_CURSORVISIBLE;
  screen->NoteProperty(property, isBoolean ? (value->boolean ? 1 : 0) : value->number);
  return 1;
}

const VTermScreenCallbacks kCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = SetTermProp,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

// Folds three kinds of colour into one int without overlap: -1 for the default, 0..255 for an
// index, 1000 and up for RGB, so RGB (1, 2, 3) gives 67051. The default is tested first because
// such a colour also carries an index or RGB value.
int ColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return 1000 + colour.rgb.red * 65536 + colour.rgb.green * 256 + colour.rgb.blue;
}

void Fail(const char* what) {
  throw std::runtime_error(std::string("pseudo-terminal rig: ") + what);
}

}  // namespace

PtyScreen::PtyScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) Fail("openpty");
  // Sync and Drain read until nothing is left, so a read on an empty master must return rather
  // than block.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Each stream owns a duplicate, so closing it leaves slave_ open for the markers.
  output_ = fdopen(dup(slave_), "w");
  input_ = fdopen(dup(slave_), "r");
  if (output_ == nullptr || input_ == nullptr) Fail("fdopen");
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

// Closing output_ may flush buffered text, so the master must still be open then.
PtyScreen::~PtyScreen() {
  if (output_ != nullptr) std::fclose(output_);
  if (input_ != nullptr) std::fclose(input_);
  if (vterm_ != nullptr) vterm_free(vterm_);
  close(slave_);
  close(master_);
}

void PtyScreen::NoteProperty(int property, int number) {
  if (property == VTERM_PROP_ALTSCREEN) alternate_screen_ = number != 0;
  if (property == VTERM_PROP_CURSORVISIBLE) cursor_visible_ = number != 0;
  if (property == VTERM_PROP_MOUSE) mouse_mode_ = number;
}

std::size_t PtyScreen::Sync() {
  // An operating system command that the emulator ignores, unique for each sync.
  const std::string marker = "\033]7777;sync" + std::to_string(++markers_) + "\007";
  // The marker follows everything already written to the slave, but text still in output_'s stdio
  // buffer is not yet there and is missed.
  if (write(slave_, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size())) {
    Fail("write marker");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::size_t found = std::string::npos;
  // A read that finds nothing is simply tried again; the deadline ends the wait.
  while ((found = pending_.find(marker)) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) Fail("the output did not arrive");
    pollfd readable{master_, POLLIN, 0};
    poll(&readable, 1, 100);
    char buffer[8192];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) pending_.append(buffer, static_cast<std::size_t>(got));
  }
  // The marker is cut out and not counted: with "abc" before the first, 13-byte marker, 3 bytes
  // are rendered and 16 erased. Bytes that Drain read earlier are counted here too.
  const std::string output = pending_.substr(0, found);
  pending_.erase(0, found + marker.size());
  received_ += output;
  vterm_input_write(vterm_, output.data(), output.size());
  return output.size();
}

std::size_t PtyScreen::Drain() {
  std::size_t total = 0;
  char buffer[8192];
  for (ssize_t got = 0; (got = read(master_, buffer, sizeof buffer)) > 0;) {
    pending_.append(buffer, static_cast<std::size_t>(got));
    total += static_cast<std::size_t>(got);
  }
  return total;
}

// The master does not block, so a write that does not fit whole fails at once.
void PtyScreen::Send(std::string_view bytes) {
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Fail("write keys");
  }
}

bool PtyScreen::WaitReadable(int milliseconds) const {
  pollfd readable{slave_, POLLIN, 0};
  return poll(&readable, 1, milliseconds) == 1;
}

// Syncing first renders the output made for the old size at that size.
void PtyScreen::Resize(int rows, int columns) {
  Sync();
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The new size must be set before the signal, as the program may ask for it on SIGWINCH.
  ioctl(master_, TIOCSWINSZ, &size);
  // The pseudo-terminal is not the process's controlling terminal, so the kernel does not
  // signal the resize to it: the test does.
  kill(getpid(), SIGWINCH);
}

RenderedCell PtyScreen::At(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  RenderedCell rendered;
  // A cell never written holds 0, which becomes a space so that rows compare as text.
  rendered.Character = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  rendered.Foreground = ColourIndex(cell.fg, true);
  rendered.Background = ColourIndex(cell.bg, false);
  rendered.Bold = cell.attrs.bold != 0;
  rendered.Reverse = cell.attrs.reverse != 0;
  rendered.Blink = cell.attrs.blink != 0;
  return rendered;
}

std::u32string PtyScreen::Row(int row) const {
  std::u32string text;
  for (int column = 1; column <= columns_; ++column) text += At(row, column).Character;
  return text;
}

// Expects whole, valid sequences. For é (C3 A9) the length is 2, the lead keeps 0x03, and 0x03 <<
// 6 | 0x29 gives 0xE9.
std::u32string Utf32(std::string_view text) {
  std::u32string result;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k) {
      value =
          (value << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    result += value;
    i += static_cast<std::size_t>(length);
  }
  return result;
}

}  // namespace varnelodium::test
