// The screen layout and its drawing operations: title bar, menu bar with its ten slots, the
// centred notice on row 25.
#pragma once

#include <string_view>

namespace varnelodium {

struct ProgramState;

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

void DrawTitleBar(ProgramState& state, std::string_view title);
void DrawMenuBar(ProgramState& state);
void HighlightSlot(ProgramState& state, int slot);
void UnhighlightSlot(ProgramState& state, int slot);
void ShowNotice(ProgramState& state, std::string_view text);
void ClearNotice(ProgramState& state);

}  // namespace varnelodium
