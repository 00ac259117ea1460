// Names from outside (paths, ports) in what the real program prints: a name that holds a
// terminal's escape sequence or other control bytes reaches the terminal with each of them as one
// '?', so that it can neither retitle the window nor move the cursor.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/program.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using testing::kBinary;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

// ESC ] 0 ; title BEL sets the window's title; then C0 controls, DEL and the C1 CSI in UTF-8.
const std::string kEvilName =
    "\x1b]0;title\x07in\x01\r\x7f\xc2\x9b"
    "2J.raw";
const std::string kShownName = "?in????2J.raw";

struct NameCase {
  const char* Name;
  // The arguments after the program's name, with DIR for the test's directory and EVIL for the
  // evil name's path there; OK is a small raw file.
  std::vector<std::string> Args;
  int ExitStatus;
  std::string Shown;         // with DIR for the directory: the name as it must appear
  bool EvilIsThere = false;  // EVIL a small raw file too
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.Name;
}

std::string Replaced(std::string text, const TempDir& dir) {
  for (const auto& [word, value] : {std::pair<std::string, std::string>{"EVIL", dir / kEvilName},
                                    {"OK", dir / "ok.raw"},
                                    {"SHOWN", dir.Path() + "/" + kShownName},
                                    {"DIR", dir.Path()}}) {
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + value.size())) {
      text.replace(at, word.size(), value);
    }
  }
  return text;
}

class SafeNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeNames, ReachTheTerminalWithoutTheirControlBytes) {
  const NameCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "ok.raw", std::string("\x90\x3C\x40", 3));
  if (c.EvilIsThere) WriteFile(dir / kEvilName, std::string("\xC0\x05", 2));
  std::string command = kBinary;
  for (const std::string& arg : c.Args) command += " " + ShellQuote(Replaced(arg, dir));
  int status = -1;
  const std::string output =
      RunCommand("cd " + ShellQuote(dir.Path()) + " && " + command + " </dev/null 2>&1", &status);
  EXPECT_EQ(status, c.ExitStatus) << output;
  EXPECT_NE(output.find(Replaced(c.Shown, dir)), std::string::npos) << output;
  const auto unsafe = std::find_if(output.begin(), output.end(), [](char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return byte != '\n' && (code < 0x20 || code == 0x7F || code >= 0x80);
  });
  EXPECT_EQ(unsafe, output.end()) << "byte " << static_cast<int>(*unsafe) << " at "
                                  << unsafe - output.begin() << " of: " << output;
}

INSTANTIATE_TEST_SUITE_P(
    Executable, SafeNames,
    ::testing::Values(
        NameCase{"AnInputThatIsNotThere", {"--dump", "--midi-in", "EVIL"}, 1, "MIDI input SHOWN"},
        NameCase{"TheStartUpLine", {"--dump", "--midi-in", "EVIL"}, 0, "file SHOWN", true},
        NameCase{"ARecordThatExists",
                 {"--dump", "--midi-in", "OK", "--record", "EVIL"},
                 2,
                 "SHOWN exists already",
                 true},
        NameCase{"ARecordsName", {"--dump", "--midi-in", "OK", "--record", "EVIL"}, 0, "to SHOWN"},
        NameCase{"ARecordThatCannotBeMade",
                 {"--dump", "--midi-in", "OK", "--record", "DIR/none/" + kEvilName},
                 1,
                 "DIR/none/" + kShownName},
        NameCase{
            "AThruThatIsNotThere", {"--dump", "--midi-in", "OK", "--thru", "EVIL"}, 1, "SHOWN"},
        NameCase{"AValueOfAnOption", {"--interface", "EVIL"}, 2, "not SHOWN"},
        NameCase{"AWordNoOptionTakes", {"EVIL"}, 2, "not SHOWN"},
        NameCase{"TheSourceOfMessages",
                 {"-q", "--dump", "--format", "messages", "--midi-in", "OK", "--midi-in", "EVIL"},
                 0,
                 "C0 05  SHOWN",
                 true}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace varnelodium
