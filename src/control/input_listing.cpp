#include "control/input_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/locale.h"
#include "core/safe_text.h"
#include "midi/format_json.h"

namespace varnelodium {

namespace {

bool SectionPrinted(std::FILE* out, std::string_view title, const std::vector<MidiInput>& inputs,
                    int width, bool utf8) {
  if (inputs.empty()) return true;
  bool written = std::fprintf(out, "\n%.*s\n", static_cast<int>(title.size()), title.data()) >= 0;
  for (const MidiInput& input : inputs) {
    written =
        written &&
        std::fprintf(out, "  %-*s  %-2s  %s\n", width, TerminalSafe(input.Value, utf8).c_str(),
                     input.Direction.c_str(), TerminalSafe(input.Name, utf8).c_str()) >= 0;
  }
  return written;
}

}  // namespace

bool PrintMidiInputs(std::FILE* out, const MidiInputs& inputs) {
  std::size_t widest = 18;
  bool any = false;
  for (const InputSection& section : inputs) {
    for (const MidiInput& input : section.Inputs) widest = std::max(widest, input.Value.size());
    any = any || !section.Inputs.empty();
  }
  if (!any) return std::fputs("No MIDI inputs found.\n", out) >= 0 && std::fflush(out) == 0;
  const int width = static_cast<int>(widest);
  const bool utf8 = LocaleIsUtf8();
  bool written =
      std::fputs(
          "MIDI inputs on this machine: value for --midi-in, direction (I in, O out), name\n",
          out) >= 0;
  for (const InputSection& section : inputs) {
    written = SectionPrinted(out, section.Title, section.Inputs, width, utf8) && written;
  }
  return written && std::fflush(out) == 0 && !std::ferror(out);
}

bool PrintMidiInputsJson(std::FILE* out, const MidiInputs& inputs) {
  using Json = nlohmann::ordered_json;  // the keys in the order written
  Json list = Json::array();
  for (const InputSection& section : inputs) {
    for (const MidiInput& input : section.Inputs) {
      list.push_back({{"kind", section.Key},
                      {"value", input.Value},
                      {"name", input.Name},
                      {"direction", input.Direction}});
    }
  }
  // A name that is not UTF-8 has its stray bytes written as U+FFFD, and the controls that JSON
  // lets stand (DEL, C1) as escapes.
  const std::string text = midi::WithTerminalControlsEscaped(Json{{"inputs", list}}.dump(
                               -1, ' ', false, Json::error_handler_t::replace)) +
                           "\n";
  return std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0 && !std::ferror(out);
}

int ListMidiInputs(std::FILE* out, bool json) {
  const MidiInputs inputs = FindMidiInputs();
  if (json ? PrintMidiInputsJson(out, inputs) : PrintMidiInputs(out, inputs)) return 0;
  std::fprintf(stderr, "varnelodium: --list: the listing could not be written: %s\n",
               std::strerror(errno));
  return 1;
}

}  // namespace varnelodium
