/*
 * Matches the key strings of the menu poll against fixed tables, and changes the view, the
 * annotation column or the help page through ScreenSink. The tables hold no state: whether a page
 * is shown or annotation is on is asked of the sink each time. HelpPage builds its rows from the
 * mode's slot table and the help texts here, so a new view key needs an entry in both kViewKeys
 * and kViewHelp.
 */
#include "control/view_keys.h"

#include <array>
#include <string>

#include "monitor/screen_sink.h"
#include "screen/input_device.h"

namespace varnelodium {

namespace {

// The keys without a character of their own, as the menu poll gives them: a zero character and
// the scan code (the terminal's mouse wheel arrives as PgUp and PgDn).
constexpr char kUp[] = {'\0', static_cast<char>(kScanUp)};
constexpr char kDown[] = {'\0', static_cast<char>(kScanDown)};
constexpr char kHome[] = {'\0', static_cast<char>(kScanHome)};
constexpr char kPageUp[] = {'\0', static_cast<char>(kScanPageUp)};
constexpr char kEnd[] = {'\0', static_cast<char>(kScanEnd)};
constexpr char kPageDown[] = {'\0', static_cast<char>(kScanPageDown)};

// The length is given explicitly because the first character is zero: a view made from the bare
// pointer would be empty, which stands for no key.
constexpr std::string_view Extended(const char (&key)[2]) {
  return {key, 2};
}

void Move(ScreenSink& screen, ScreenSink::Move move) {
  screen.MoveView(move);
}

// The monitor's view keys and what each does.
struct ViewKey {
  std::string_view Key;
  void (*Does)(ScreenSink& screen);
};

// Letters are stored in upper case only, since the poll's key strings arrive that way and the
// comparison is exact.
constexpr std::array<ViewKey, 8> kViewKeys = {{
    {Extended(kUp), [](ScreenSink& s) { Move(s, ScreenSink::Move::LineUp); }},
    {Extended(kDown), [](ScreenSink& s) { Move(s, ScreenSink::Move::LineDown); }},
    {Extended(kPageUp), [](ScreenSink& s) { Move(s, ScreenSink::Move::PageUp); }},
    {Extended(kPageDown), [](ScreenSink& s) { Move(s, ScreenSink::Move::PageDown); }},
    {Extended(kHome), [](ScreenSink& s) { Move(s, ScreenSink::Move::Oldest); }},
    {Extended(kEnd), [](ScreenSink& s) { Move(s, ScreenSink::Move::Live); }},
    {" ", [](ScreenSink& s) { Move(s, ScreenSink::Move::Pause); }},
    {"A", [](ScreenSink& s) { s.SetAnnotate(!s.Annotating()); }},
}};

// The help page's lines for them, in the table's order.
struct KeyHelp {
  std::string_view Keys;
  std::string_view Text;
};

// HelpPage compares the Keys text "?, H" to pick the one row that the main menu shows too, so a
// change to it must be made there as well.
constexpr std::array<KeyHelp, 6> kViewHelp = {{
    {"Up, Down", "the view one line back or forth"},
    {"PgUp, PgDn", "the view 21 lines back or forth (the mouse wheel too)"},
    {"Home, End", "the oldest line kept; back to the live view"},
    {"Space", "pause the view (all goes on being read and kept); again: live"},
    {"A", "the annotation column on or off"},
    {"?, H", "this help; the next key takes it away"},
}};

constexpr std::array<std::string_view, 2> kHelpKeys = {"?", "H"};
constexpr std::size_t kKeysWidth = 12;

bool IsHelpKey(std::string_view key) {
  for (const std::string_view help : kHelpKeys) {
    if (key == help) return true;
  }
  return false;
}

std::string HelpLine(std::string_view keys, std::string_view text) {
  std::string line(keys);
  // At least one blank follows the keys: "PgUp, PgDn" (10 characters) is padded to 12, a
  // 12-character text to 13.
  line.resize(std::max(line.size() + 1, kKeysWidth), ' ');
  return line + std::string(text);
}

}  // namespace

bool TakeViewKey(ScreenSink& screen, std::string_view key) {
  for (const ViewKey& entry : kViewKeys) {
    if (entry.Key == key) {
      entry.Does(screen);
      return true;
    }
  }
  return false;
}

std::vector<std::string> HelpPage(const MenuTable& table, bool monitor) {
  std::vector<std::string> rows;
  rows.emplace_back(monitor ? "Keys of the monitor (letters in either case)"
                            : "Keys of the main menu (letters in either case)");
  rows.emplace_back();
  for (std::size_t k = 0; k < table.size(); ++k) {
    const MenuSlot& slot = table[k];
    // Slots without a letter get no row but still count, so the table's index 9 is F10 whatever is
    // skipped before it.
    if (slot.Letter.empty()) continue;
    const std::string keys = std::string(slot.Letter) + ", F" + std::to_string(k + 1);
    rows.push_back(HelpLine(keys, std::string(slot.Caption) + ": " + std::string(slot.Help)));
  }
  for (const KeyHelp& help : kViewHelp) {
    if (!monitor && help.Keys != "?, H") continue;
    rows.push_back(HelpLine(help.Keys, help.Text));
  }
  return rows;
}

bool TakeHelpKey(ScreenSink& screen, const MenuTable& table, bool monitor, std::string_view key,
                 bool slotChosen) {
  // The shown page is checked first, so that a second help key closes it instead of drawing it
  // again. A pass with neither key nor slot leaves it standing. Space closes it too but returns
  // false, which leaves the key for the caller to act on.
  if (screen.PageShown()) {
    if (key.empty() && !slotChosen) return false;
    screen.HidePage();
    return IsHelpKey(key);
  }
  if (!IsHelpKey(key)) return false;
  screen.ShowPage(HelpPage(table, monitor));
  return true;
}

}  // namespace varnelodium
