// The manual page against the real executable: the options it documents are exactly those that
// --help prints, and it renders without a warning from the formatter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/tmux_session.h"

namespace varnelodium {
namespace {

using testing::ReadFile;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;

const std::string kManPage = std::string(VARNELODIUM_SOURCE_DIR) + "/doc/varnelodium.1";

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string WithoutBlanks(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t'; });
  return text;
}

// The option column of --help ("--midi-in SOURCE", "-h,--help"), one entry per option line.
std::vector<std::string> HelpEntries(const std::string& help) {
  std::vector<std::string> entries;
  bool inOptions = false;
  for (const std::string& line : TextLines(help)) {
    if (line == "Options:") {
      inOptions = true;
    } else if (inOptions && line.empty()) {
      break;
    } else if (inOptions) {
      const std::size_t start = line.find_first_not_of(' ');
      if (start == std::string::npos || line[start] != '-') continue;
      entries.push_back(line.substr(start, line.find("  ", start) - start));
    }
  }
  return entries;
}

// Roff text as it reads: "\-" is a hyphen; font changes and the macro name go.
std::string Unroff(const std::string& line) {
  std::string text = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(^\.[A-Z]+ )"), "");
  std::erase(text, '"');
  return text;
}

struct ManPage {
  std::set<std::string> OptionTags;  // the tags of the OPTIONS section, without blanks
  std::string Synopsis;              // the SYNOPSIS section as text
};

ManPage ReadManPage(const std::string& source) {
  ManPage page;
  std::string section;
  int depth = 0;  // .RS nesting: tags inside are values of an option, not options
  bool tagNext = false;
  for (const std::string& line : TextLines(source)) {
    if (line.starts_with(".SH ")) {
      section = Unroff(line);
      depth = 0;
    } else if (line.starts_with(".RS")) {
      ++depth;
    } else if (line.starts_with(".RE")) {
      --depth;
    } else if (section == "OPTIONS" && line == ".TP") {
      tagNext = depth == 0;
    } else if (tagNext) {
      page.OptionTags.insert(WithoutBlanks(Unroff(line)));
      tagNext = false;
    } else if (section == "SYNOPSIS") {
      page.Synopsis += Unroff(line) + "\n";
    }
  }
  return page;
}

std::string Help() {
  int status = -1;
  std::string help = RunCommand(ShellQuote(VARNELODIUM_BINARY) + " --help", &status);
  EXPECT_EQ(status, 0);
  return help;
}

TEST(ManPage, DocumentsExactlyTheOptionsOfHelp) {
  std::set<std::string> help;
  for (const std::string& entry : HelpEntries(Help())) help.insert(WithoutBlanks(entry));
  ASSERT_GE(help.size(), 3u) << "no options found in --help";
  const ManPage page = ReadManPage(ReadFile(kManPage));
  for (const std::string& entry : help) {
    EXPECT_TRUE(page.OptionTags.contains(entry))
        << "--help prints " << entry << ", the OPTIONS section of the man page has no such entry";
  }
  for (const std::string& tag : page.OptionTags) {
    EXPECT_TRUE(help.contains(tag)) << "the man page documents " << tag << ", --help does not";
  }
}

TEST(ManPage, SynopsisNamesEveryOption) {
  const ManPage page = ReadManPage(ReadFile(kManPage));
  const std::regex name(R"((^|,)(--?[a-z][a-z-]*))");
  const std::vector<std::string> entries = HelpEntries(Help());
  ASSERT_GE(entries.size(), 3u) << "no options found in --help";
  for (const std::string& entry : entries) {
    for (std::sregex_iterator it(entry.begin(), entry.end(), name), end; it != end; ++it) {
      const std::string option = (*it)[2].str();
      const std::regex word("(^|[^a-z-])" + option + "([^a-z-]|$)");
      EXPECT_TRUE(std::regex_search(page.Synopsis, word)) << option << " is not in SYNOPSIS";
    }
  }
}

// The page as `man` shows it, or as groff formats it where man-db is not installed.
TEST(ManPage, RendersWithoutWarnings) {
  std::string formatter;
  if (std::system("command -v man >/dev/null 2>&1") == 0) {
    formatter = "env LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man --warnings=w -E UTF-8 -l ";
  } else if (std::system("command -v groff >/dev/null 2>&1") == 0) {
    formatter = "env LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou -ww ";
  } else {
    GTEST_SKIP() << "neither man (man-db) nor groff is installed: the rendering of the man page "
                    "is not checked";
  }
  const TempDir dir;
  int status = -1;
  const std::string text = RunCommand(
      formatter + ShellQuote(kManPage) + " 2>" + ShellQuote(dir.File("warnings")), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(dir.File("warnings")), "");
  EXPECT_NE(text.find("EXIT STATUS"), std::string::npos) << text;
  EXPECT_NE(text.find("monitor.dat"), std::string::npos) << text;
}

}  // namespace
}  // namespace varnelodium
