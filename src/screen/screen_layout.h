// The screen layout and its drawing operations: title bar, menu bar with its ten slots, the
// centred notice on row 25.
#pragma once

#include <string_view>

namespace varnelodium {

struct ScreenState;

inline constexpr int TitleBarRow = 1;
inline constexpr int EventRegionTop = 2;
inline constexpr int EventRegionBottom = 23;
inline constexpr int MenuRow = 24;
inline constexpr int NoticeLine = 25;

struct ColourPair {
  int Foreground;
  int Background;
};
inline constexpr ColourPair NormalColours{7, 0};
inline constexpr ColourPair ReverseColours{0, 7};
inline constexpr ColourPair BrightColours{15, 0};

void DrawTitleBar(ScreenState& screen, std::string_view title);
void DrawMenuBar(ScreenState& screen);
void HighlightSlot(ScreenState& screen, int slot);
void UnhighlightSlot(ScreenState& screen, int slot);
void ShowNotice(ScreenState& screen, std::string_view text);
void ClearNotice(ScreenState& screen);

}  // namespace varnelodium
