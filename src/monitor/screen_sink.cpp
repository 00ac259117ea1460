#include "monitor/screen_sink.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/safe_text.h"
#include "screen/screen_layout.h"
#include "screen/text_console.h"

namespace varnelodium {

namespace {

constexpr int kCursorHidden = 0;
constexpr std::int64_t kRegionRows = EventRegionBottom - EventRegionTop + 1;  // 22
constexpr std::int64_t kPage = kRegionRows - 1;
constexpr std::uint8_t kNormal = 0x07;
constexpr std::uint8_t kBright = 0x0F;

void MarkRow(TextConsole& console, int row) {
  console.DirtyRows[static_cast<std::size_t>(row - 1)] = true;
  ++console.Generation;
}

// PausedText's characters, made without allocating: the paused view remakes them for every line.
struct PausedNotice {
  std::array<char, kColumns> Text{};
  std::size_t Length = 0;

  void Add(std::string_view part) {
    std::memcpy(Text.data() + Length, part.data(), part.size());
    Length += part.size();
  }
  std::string_view View() const { return std::string_view(Text.data(), Length); }
};

PausedNotice MakePausedNotice(std::uint64_t newLines) {
  PausedNotice notice;
  notice.Add("Paused: ");
  // The digits in groups of three, at most 20 digits and 6 commas.
  std::array<char, 20> digits{};
  const auto count = static_cast<std::size_t>(
      std::to_chars(digits.begin(), digits.end(), newLines).ptr - digits.begin());
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && (count - i) % 3 == 0) notice.Add(",");
    notice.Add(std::string_view(&digits[i], 1));
  }
  notice.Add(newLines == 1 ? " new line" : " new lines");
  notice.Add("; End returns");
  return notice;
}

}  // namespace

std::string PausedText(std::uint64_t newLines) {
  return std::string(MakePausedNotice(newLines).View());
}

void ScreenSink::Line(Int16, std::string_view, std::span<const char, kEventLineLength + 1> text) {
  const std::uint64_t number = history_.Add(text.first<kEventLineLength>());
  if (page_) {
    // Under the page the line is kept, and shown once the page goes.
    if (!live_) DrawPausedNotice();
  } else if (live_) {
    // The region scrolls up a row and the line as the event template makes it (FormatEventLine's
    // 41 characters) stands on its bottom row from column 2.
    ScrollUpAndWrite(screen_.Console, EventRegionTop, EventRegionBottom, 2, kCursorHidden,
                     std::string_view(text.data(), kEventLineLength));
  } else {
    // The view stands still, even once its lines are no longer kept: the screen still shows
    // them, and a move of the view goes on from the oldest that are.
    DrawPausedNotice();
  }
  for (const Annotator::Note& note : notes_) {
    if (note.Line == number) Annotate(note.Line, note.Text);
  }
  notes_.clear();
}

void ScreenSink::Byte(std::uint8_t byte) {
  // The previous byte made no line (0xFE, a data byte no status claims).
  if (byte_pending_ && history_.Total() == byte_line_) annotator_.NoLineFor(byte_line_);
  notes_.clear();
  byte_line_ = history_.Total();
  byte_pending_ = true;
  if (!annotate_ || clock_ == nullptr) {
    annotator_.Follow(byte, byte_line_);  // no notes to place
    return;
  }
  annotator_.Byte(byte, byte_line_, clock_, &notes_);
  // Notes for lines already made go there now; the others wait for this byte's line.
  std::erase_if(notes_, [this](const Annotator::Note& note) {
    if (note.Line >= byte_line_) return false;
    Annotate(note.Line, note.Text);
    return true;
  });
}

void ScreenSink::ShowNotice(std::string_view text) {
  ScreenState& shown = live_ ? screen_ : notices_;
  // The filter's text may be longer than the notice that takes its place.
  if (!idle_notice_.empty()) varnelodium::ClearNotice(shown);
  varnelodium::ShowNotice(shown, text);
}

void ScreenSink::ClearNotice() {
  ScreenState& shown = live_ ? screen_ : notices_;
  // Every byte but Active Sensing clears the notice line: where it is blank already, and no
  // filter's text goes there, that would change nothing.
  static const CellRows::Row kBlank = [] {
    CellRows::Row blank;
    blank.fill(Cell{' ', kNormal});
    return blank;
  }();
  const auto& row = shown.Console.Cells[NoticeLine - 1];
  if (idle_notice_.empty() && std::memcmp(row.data(), kBlank.data(), sizeof row) == 0) return;
  varnelodium::ClearNotice(shown);
  if (!idle_notice_.empty()) varnelodium::ShowNotice(shown, idle_notice_);
}

void ScreenSink::InputNotice(std::string_view text) {
  ScreenState& shown = live_ ? screen_ : notices_;
  if (!idle_notice_.empty()) varnelodium::ClearNotice(shown);
  // The console holds a character a cell, in the PC's character set: printable ASCII alone.
  varnelodium::ShowNotice(shown,
                          std::string_view(TerminalSafe(text, false)).substr(0, kColumns - 2));
}

void ScreenSink::Open(Clock& clock) {
  clock_ = &clock;
  history_.Clear();
  notes_.clear();
  byte_pending_ = false;
  annotator_.Reset(clock.Now());
  live_ = true;
  bottom_ = -1;
  left_at_ = 0;
}

void ScreenSink::Close() {
  clock_ = nullptr;
  live_ = true;
}

void ScreenSink::SetAnnotate(bool on) {
  if (on == annotate_) return;
  annotate_ = on;
  if (clock_ == nullptr) return;
  // The lines in sight with or without theirs; a paused view whose lines are gone takes the
  // oldest kept.
  if (!live_) {
    bottom_ = std::max(bottom_, std::min(static_cast<std::int64_t>(history_.Oldest()) + kPage,
                                         static_cast<std::int64_t>(history_.Total()) - 1));
  }
  DrawRegion();
}

void ScreenSink::MoveView(Move move) {
  const auto newest = static_cast<std::int64_t>(history_.Total()) - 1;
  const std::int64_t lowest =
      std::min(static_cast<std::int64_t>(history_.Oldest()) + kPage, newest);
  const std::int64_t from = live_ ? newest : bottom_;
  std::int64_t to = from;
  switch (move) {
    case Move::Pause:
      if (live_) {
        LeaveLive();
      } else {
        GoLive();
      }
      return;
    case Move::Live:
      if (!live_) GoLive();
      return;
    case Move::PageDown:
    case Move::LineDown: {
      if (live_) return;
      const std::int64_t step = move == Move::PageDown ? kPage : 1;
      if (from + step >= newest) {
        GoLive();
        return;
      }
      to = std::max(from + step, lowest);
      break;
    }
    case Move::PageUp:
      to = std::max(from - kPage, lowest);
      break;
    case Move::LineUp:
      to = std::max(from - 1, lowest);
      break;
    case Move::Oldest:
      to = lowest;
      break;
  }
  if (live_ && to == newest) return;  // everything kept is in sight already
  if (live_) LeaveLive();
  bottom_ = to;
  DrawRegion();
}

void ScreenSink::LeaveLive() {
  live_ = false;
  bottom_ = static_cast<std::int64_t>(history_.Total()) - 1;
  left_at_ = history_.Total();
  notices_.Console.Cells[NoticeLine - 1] = screen_.Console.Cells[NoticeLine - 1];
  DrawPausedNotice();
}

void ScreenSink::GoLive() {
  live_ = true;
  TextConsole& console = screen_.Console;
  console.Cells[NoticeLine - 1] = notices_.Console.Cells[NoticeLine - 1];
  MarkRow(console, NoticeLine);
  DrawRegion();
}

std::int64_t ScreenSink::BottomLine() const {
  return live_ ? static_cast<std::int64_t>(history_.Total()) - 1 : bottom_;
}

void ScreenSink::ShowPage(const std::vector<std::string>& rows) {
  TextConsole& console = screen_.Console;
  if (!page_) {
    for (int row = EventRegionTop; row <= EventRegionBottom; ++row) {
      under_page_[static_cast<std::size_t>(row - EventRegionTop)] =
          console.Cells[static_cast<std::size_t>(row - 1)];
    }
  }
  page_ = true;
  for (int row = EventRegionTop; row <= EventRegionBottom; ++row) {
    auto& cells = console.Cells[static_cast<std::size_t>(row - 1)];
    cells.fill(Cell{' ', kNormal});
    const auto index = static_cast<std::size_t>(row - EventRegionTop);
    if (index < rows.size()) {
      const std::string& text = rows[index];
      for (std::size_t k = 0; k < text.size() && k + 1 < cells.size(); ++k) {
        cells[k + 1] = Cell{static_cast<std::uint8_t>(text[k]), index == 0 ? kBright : kNormal};
      }
    }
    MarkRow(console, row);
  }
}

void ScreenSink::HidePage() {
  if (!page_) return;
  page_ = false;
  if (clock_ != nullptr) {
    DrawRegion();
    return;
  }
  TextConsole& console = screen_.Console;
  for (int row = EventRegionTop; row <= EventRegionBottom; ++row) {
    console.Cells[static_cast<std::size_t>(row - 1)] =
        under_page_[static_cast<std::size_t>(row - EventRegionTop)];
    MarkRow(console, row);
  }
}

void ScreenSink::DrawRegion() {
  if (page_) return;  // drawn once the page goes
  const std::int64_t bottom = BottomLine();
  for (int row = EventRegionTop; row <= EventRegionBottom; ++row) {
    DrawRow(row, bottom - (EventRegionBottom - row));
  }
}

void ScreenSink::DrawRow(int row, std::int64_t line) {
  auto& cells = screen_.Console.Cells[static_cast<std::size_t>(row - 1)];
  if (line < 0 || !history_.Kept(static_cast<std::uint64_t>(line))) {
    cells.fill(Cell{' ', kNormal});
  } else {
    const EventHistory::Row& kept = history_.At(static_cast<std::uint64_t>(line));
    for (int column = 1; column <= kColumns; ++column) {
      const bool shown = annotate_ || column < kAnnotationColumn;
      cells[static_cast<std::size_t>(column - 1)] =
          Cell{static_cast<std::uint8_t>(shown ? kept[static_cast<std::size_t>(column - 1)] : ' '),
               kNormal};
    }
  }
  MarkRow(screen_.Console, row);
}

void ScreenSink::DrawPausedNotice() {
  const PausedNotice notice = MakePausedNotice(NewLines());
  const std::string_view text = notice.View();
  auto& cells = screen_.Console.Cells[NoticeLine - 1];
  cells.fill(Cell{' ', kNormal});
  const std::size_t first = (kColumns - std::min<std::size_t>(text.size(), kColumns)) / 2;
  for (std::size_t i = 0; i < text.size() && first + i < cells.size(); ++i) {
    cells[first + i] = Cell{static_cast<std::uint8_t>(text[i]), kBright};
  }
  MarkRow(screen_.Console, NoticeLine);
}

void ScreenSink::Annotate(std::uint64_t line, const std::string& text) {
  if (!history_.Kept(line)) return;
  history_.Annotate(line, text);
  const std::int64_t fromBottom = BottomLine() - static_cast<std::int64_t>(line);
  if (page_ || fromBottom < 0 || fromBottom >= kRegionRows) return;  // not in sight
  DrawRow(EventRegionBottom - static_cast<int>(fromBottom), static_cast<std::int64_t>(line));
}

}  // namespace varnelodium
