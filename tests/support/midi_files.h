// Real Standard MIDI Files for the tests: the examples of Debian's mma package, installed, or
// unpacked into the directory that VARNELODIUM_MIDI_FILES names (scripts/fetch_midi_files.sh does
// that), in name order.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace varnelodium::testing {

inline std::vector<std::filesystem::path> RealMidiFiles(
    std::initializer_list<const char*> extensions = {".mid", ".kar"}) {
  std::vector<std::filesystem::path> roots;
  if (const char* dir = std::getenv("VARNELODIUM_MIDI_FILES")) roots.emplace_back(dir);
  roots.emplace_back("/usr/share/doc/mma/examples");
  roots.emplace_back("/usr/share/mma");
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::path& root : roots) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      const std::string extension = it->path().extension().string();
      if (it->is_regular_file() &&
          std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
        files.push_back(it->path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace varnelodium::testing
