// Hostile names and tags, tried with the program as a user (or an attacker handing over a file)
// would: stored texts never reach the terminal as control sequences, names the program keeps for
// its own work or that are not UTF-8 are refused, and a document an earlier version named badly
// can still be shown, in JSON too, and renamed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Skanvo/commands/tests/ProgramRun.h"
#include "Skanvo/core/SVTerminalText.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Scans the sample `pages` times into a new document and gives its package path.
fs::path scanDocument(int pages) {
  std::string files;
  for (int i = 0; i < pages; ++i) files += " " + quoted(kSample.string());
  auto made = runSkanvo("scan" + files, false);
  EXPECT_EQ(made.status, 0) << made.out;
  return made.out.substr(0, made.out.find('\n'));
}

// The documents `list --json` shows: name and page count.
std::vector<std::pair<std::string, int>> listed() {
  auto run = runSkanvo("list --json", false);
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<std::pair<std::string, int>> out;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto entry = nlohmann::json::parse(line);
    out.emplace_back(entry["name"], entry["pages"].is_null() ? -1 : entry["pages"].get<int>());
  }
  return out;
}

bool holdsControlBytes(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
  return false;
}

}  // namespace

// A tag that clears the screen and sets the window title is stored as given, and every command
// that prints it shows it as visible escapes.
TEST(HostileNamesProgram, TagsWithTerminalSequencesArePrintedAsText) {
  TempHome home;
  const fs::path package = scanDocument(1);
  const std::string name = package.stem().string();
  const std::string tag = "\x1B[2J\x1B]0;owned\x07";
  auto tagged = runSkanvo("tags " + quoted(name) + " --add " + quoted(tag), false);
  ASSERT_EQ(tagged.status, 0) << tagged.out;
  for (const std::string& command : {std::string("list"), "show " + quoted(name), "info " + quoted(name), "tags " + quoted(name)}) {
    auto run = runSkanvo(command, false);
    EXPECT_EQ(run.status, 0) << command << ": " << run.out;
    EXPECT_FALSE(holdsControlBytes(run.out)) << command << ": " << SVTerminalText(run.out);
    EXPECT_NE(run.out.find("\\x1B[2J\\x1B]0;owned\\x07"), std::string::npos) << command << ": " << run.out;
  }
  // A script reads the tag itself from the JSON form.
  auto json = runSkanvo("tags " + quoted(name) + " --json", false);
  ASSERT_EQ(json.status, 0) << json.out;
  EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json({tag}));
}

// The rename: a name with the creation infix would have the next start delete the
// document as a left-over. It, its kin and names that are not UTF-8 are refused with the reason,
// by rename and by import, and the document stays as it was.
TEST(HostileNamesProgram, NamesOfTheProgramsOwnWorkAndNonUTF8AreRefused) {
  TempHome home;
  const fs::path package = scanDocument(3);
  const std::string name = package.stem().string();
  struct Case {
    std::string name;
    std::string reason;
  } cases[] = {
      {".x.creating-0F0E0D0C-0000-4000-8000-000000000000", "it starts with a dot, which would hide the document"},
      {"x.creating-0F0E0D0C-0000-4000-8000-000000000000", "it holds \".creating-\""},
      {"Report (2).skanvo.copy-1", "it holds \".copy-\""},
      {"Caf\xE9", "The name \"Caf\\xE9\" cannot be used: it is not UTF-8 text."},
      {"\x1B[2Jx", "it holds a control character"},
  };
  for (const auto& c : cases) {
    auto renamed = runSkanvo("rename " + quoted(name) + " " + quoted(c.name));
    EXPECT_EQ(renamed.status, 1) << c.name << ": " << renamed.out;
    EXPECT_NE(renamed.out.find("Cannot use this name. Please choose a different one. "), std::string::npos) << renamed.out;
    EXPECT_NE(renamed.out.find(c.reason), std::string::npos) << renamed.out;
    EXPECT_FALSE(holdsControlBytes(renamed.out)) << SVTerminalText(renamed.out);
  }
  // The next starts keep the document whole.
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, int>>{{name, 3}}));

  // The same names on files handed to import.
  const fs::path out = home.scratch() / "out";
  fs::create_directories(out);
  auto exported = runSkanvo("export " + quoted(name) + " --format skv --output " + quoted(out.string()), false);
  ASSERT_EQ(exported.status, 0) << exported.out;
  const fs::path skv = exported.out.substr(0, exported.out.find('\n'));
  for (const auto& c : {cases[1], cases[2], cases[3], cases[4]}) {
    const fs::path hostile = home.scratch() / (c.name + ".skv");
    fs::copy_file(skv, hostile, fs::copy_options::overwrite_existing);
    auto imported = runSkanvo("import " + quoted(hostile.string()));
    EXPECT_EQ(imported.status, 1) << c.name << ": " << imported.out;
    EXPECT_NE(imported.out.find(c.reason), std::string::npos) << imported.out;
    EXPECT_FALSE(holdsControlBytes(imported.out)) << SVTerminalText(imported.out);
  }
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, int>>{{name, 3}}));
}

// A document an earlier version named with bytes that are not UTF-8: shown (its name repaired in
// JSON, escaped in text), not copied under that name, and renamed to a good one.
TEST(HostileNamesProgram, ADocumentNamedBadlyByAnEarlierVersionIsShownAndCanBeRenamed) {
  TempHome home;
  const fs::path made = scanDocument(1);
  const fs::path package = made.parent_path() / "Caf\xE9.skanvo";
  fs::rename(made, package);

  for (const char* command : {"show --json ", "info --json "}) {
    auto run = runSkanvo(command + quoted(package.string()), false);
    ASSERT_EQ(run.status, 0) << command << run.out;
    auto shown = nlohmann::json::parse(run.out);
    EXPECT_EQ(shown["name"], "Caf\xEF\xBF\xBD") << command;
  }
  auto text = runSkanvo("show " + quoted(package.string()), false);
  ASSERT_EQ(text.status, 0) << text.out;
  EXPECT_EQ(text.out.rfind("Caf\\xE9\n", 0), 0u) << text.out;
  auto list = runSkanvo("list", false);
  EXPECT_EQ(list.out.rfind("Caf\\xE9\t1 page", 0), 0u) << list.out;

  auto copied = runSkanvo("duplicate " + quoted(package.string()));
  EXPECT_EQ(copied.status, 1) << copied.out;
  EXPECT_NE(copied.out.find("it is not UTF-8 text. Rename the document before duplicating it."), std::string::npos)
      << copied.out;
  auto renamed = runSkanvo("rename " + quoted(package.string()) + " Cafe", false);
  ASSERT_EQ(renamed.status, 0) << renamed.out;
  EXPECT_EQ(listed(), (std::vector<std::pair<std::string, int>>{{"Cafe", 1}}));
}

// The file name format of the settings is the user's text too: a prefix that would hide a new
// document, or have the next start sweep it away, stops the scan with the reason and makes nothing.
TEST(HostileNamesProgram, AFileNameFormatThatWouldHideNewDocumentsStopsTheScan) {
  TempHome home;
  const fs::path preferences = home.home() / "Library" / "Preferences";
  fs::create_directories(preferences);
  for (const char* prefix : {".x.creating-", "Scan.copy-"}) {
    std::ofstream(preferences / "com.halvorix.Skanvo.json") << "{\"defaultFileNamePrefix\": \"" << prefix << "\"}";
    auto refused = runSkanvo("scan " + quoted(kSample.string()));
    EXPECT_EQ(refused.status, 1) << prefix << ": " << refused.out;
    EXPECT_NE(refused.out.find("Change the file name format in the settings."), std::string::npos) << refused.out;
    const fs::path documents = home.home() / "Library" / "Documents";
    if (fs::exists(documents)) {
      EXPECT_TRUE(fs::is_empty(documents)) << prefix;
    }
  }
}
