// The event lines on the screen: each scrolls the event region up one row and stands on its
// bottom row from column 2; the notices are centred on row 25.
//
// Beside that, the screen keeps the newest lines (EventHistory) so that the user can look back:
// while the view is not live the event region shows the kept lines from the view's place and
// stands still, and row 25 says how many lines came since; everything else goes on as before.
// With annotations on, columns 44..80 of a message's first line show its arrival time and what
// the whole message says.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "monitor/annotation.h"
#include "monitor/event_history.h"
#include "monitor/event_sink.h"
#include "screen/screen_layout.h"
#include "screen/screen_state.h"

namespace varnelodium {

class ScreenSink : public EventSink {
 public:
  // idleNotice: what row 25 shows when no notice stands there (the filter that is on), or empty.
  explicit ScreenSink(ScreenState& screen, std::string idleNotice = {})
      : screen_(screen), idle_notice_(std::move(idleNotice)) {}
  void Line(Int16 value, std::string_view description,
            std::span<const char, kEventLineLength + 1> text) override;
  void ShowNotice(std::string_view text) override;
  void ClearNotice() override;
  void InputNotice(std::string_view text) override;
  void Byte(std::uint8_t byte) override;
  ScreenSink* Screen() override { return this; }

  // The monitor has opened: the lines kept and the message being read are forgotten, the view
  // is live and times count from now. `clock` outlives the sink's use.
  void Open(Clock& clock);
  // The monitor is left: the view is live again (the monitor then blanks what it showed).
  void Close();

  // The view's moves: a page is 21 lines, one less than the event region, so that one line
  // stays in sight; a line is one.
  enum class Move { PageUp, PageDown, LineUp, LineDown, Oldest, Live, Pause };
  void MoveView(Move move);
  bool Live() const { return live_; }
  // The lines that came since the view left the live end.
  std::uint64_t NewLines() const { return history_.Total() - left_at_; }

  // A page of text over the event region (the help), in place of the event lines until it is
  // taken away: the lines that come meanwhile are kept as ever, row 25 and the menu row go on
  // as they are. Taken away, the region shows the view again, or (outside the monitor) what it
  // showed before.
  void ShowPage(const std::vector<std::string>& rows);
  void HidePage();
  bool PageShown() const { return page_; }

  void SetAnnotate(bool on);
  bool Annotating() const { return annotate_; }
  void SetNaming(midi::NoteNaming naming) { annotator_.SetNaming(naming); }

  const EventHistory& History() const { return history_; }

 private:
  void LeaveLive();
  void GoLive();
  // The number of the line at the region's bottom row, -1 when there is none.
  std::int64_t BottomLine() const;
  void DrawRegion();
  void DrawRow(int row, std::int64_t line);
  void DrawPausedNotice();
  void Annotate(std::uint64_t line, const std::string& text);

  ScreenState& screen_;
  std::string idle_notice_;
  EventHistory history_;
  Annotator annotator_;
  std::vector<Annotator::Note> notes_;  // those whose line has not been made yet
  Clock* clock_ = nullptr;              // between Open and Close
  bool annotate_ = false;
  std::uint64_t byte_line_ = 0;  // the number the last byte's line gets
  bool byte_pending_ = false;    // a byte was taken and its line may still come

  bool live_ = true;
  std::int64_t bottom_ = -1;  // while not live: the line at the region's bottom row
  std::uint64_t left_at_ = 0;
  // Row 25 as the notices leave it, while the paused view's text stands there instead.
  ScreenState notices_;
  bool page_ = false;
  // The event region as it was before the page, for outside the monitor.
  std::array<CellRows::Row, EventRegionBottom - EventRegionTop + 1> under_page_{};
};

// "Paused: 1,234 new lines; End returns".
std::string PausedText(std::uint64_t newLines);

}  // namespace varnelodium
