// A real pseudo-terminal whose output is rendered by a terminal emulator (libvterm) in the test's
// own process: the program under test writes to the slave side, the test reads the master side,
// renders it into a grid of cells and writes keys and mouse reports into the master.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace varnelodium::test {

struct RenderedCell {
  char32_t Character = U' ';
  int Foreground = -1;  // colour index 0..255, or -1 for the terminal's default
  int Background = -1;
  bool Bold = false;
  bool Reverse = false;
  bool Blink = false;
};

class PtyScreen {
 public:
  PtyScreen(int rows, int columns);
  ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // The slave side as the program under test takes it.
  std::FILE* Output() const { return output_; }
  std::FILE* Input() const { return input_; }
  int SlaveDescriptor() const { return slave_; }

  // Takes everything the program has written so far into the emulator and returns how many
  // bytes it was. A marker written behind the program's output tells when all of it is in.
  std::size_t Sync();
  // Reads what the program has written so far without rendering it yet (the next Sync does), so
  // that a program whose terminal was full can write again. Returns how many bytes it read.
  std::size_t Drain();
  // Everything the program has written since the start.
  const std::string& Received() const { return received_; }

  // Types into the terminal.
  void Send(std::string_view bytes);
  // Waits until the program can read what was sent (or a second has passed).
  bool WaitReadable(int milliseconds) const;

  // Resizes the terminal as a window system would and tells the process (SIGWINCH).
  void Resize(int rows, int columns);

  // Rows and columns from 1.
  RenderedCell At(int row, int column) const;
  std::u32string Row(int row) const;  // the row's characters, trailing blanks kept

  bool AlternateScreen() const { return alternate_screen_; }
  bool CursorVisible() const { return cursor_visible_; }
  int MouseMode() const { return mouse_mode_; }  // VTERM_PROP_MOUSE_*

  // For the emulator's callback: a terminal property changed.
  void NoteProperty(int property, int number);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::FILE* output_ = nullptr;
  std::FILE* input_ = nullptr;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  std::string received_;
  std::string pending_;
  unsigned markers_ = 0;
  bool alternate_screen_ = false;
  bool cursor_visible_ = true;
  int mouse_mode_ = 0;
};

// UTF-32 text of an ASCII or UTF-8 string, for comparing rows.
std::u32string Utf32(std::string_view text);

}  // namespace varnelodium::test
