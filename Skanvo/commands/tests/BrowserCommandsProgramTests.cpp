// The browser's commands run as the program, one run after another in one app home, the way a
// new user tries them: scan, list, rename, duplicate, import (also from the shared folder), delete.
#include <gtest/gtest.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Skanvo/commands/tests/ProgramRun.h"
#include "Skanvo/core/SVFileRepresentation.h"
#include "Skanvo/core/tests/ZipFixture.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

std::vector<nlohmann::json> listed() {
  auto run = runSkanvo("list --json", false);
  EXPECT_EQ(run.status, 0);
  std::vector<nlohmann::json> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

std::vector<std::string> names(const std::vector<nlohmann::json>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line["name"]);
  std::sort(out.begin(), out.end());
  return out;
}

// Zips the package folder `package` as an exported document: entries "<name>.skanvo/...".
}  // namespace

TEST(BrowserCommandsProgram, ANewUsersSession) {
  TempHome home;
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";
  const fs::path documents = home.home() / "Library" / "Documents";

  auto empty = runSkanvo("list");
  EXPECT_EQ(empty.status, 0) << empty.out;
  EXPECT_NE(empty.out.find("no documents yet"), std::string::npos) << empty.out;

  auto scan = runSkanvo("scan '" + sample.string() + "' '" + sample.string() + "'");
  ASSERT_EQ(scan.status, 0) << scan.out;
  auto first = listed();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["pages"], 2);
  const std::string scanned = first[0]["name"];
  // The list's cached entry outlives the run that wrote it, so the next list need not open the
  // package again.
  EXPECT_TRUE(fs::exists(SVListCacheFolder("FileRep") / (scanned + ".skanvo")));

  auto rename = runSkanvo("rename '" + scanned + "' 'Tax 2025'");
  ASSERT_EQ(rename.status, 0) << rename.out;
  EXPECT_EQ(runSkanvo("rename 'Tax 2025' 'a/b'").status, 1);
  EXPECT_EQ(runSkanvo("duplicate 'tax 2025'").status, 0) << "names are matched ignoring case";
  EXPECT_EQ(names(listed()), (std::vector<std::string>{"Tax 2025", "Tax 2025 (2)"}));

  // An archive as the program exports it; a document comes back under its archive's name.
  const fs::path archive = home.scratch() / "Tax 2025.skv";
  auto exported = runSkanvo("export 'Tax 2025' --format skv --output '" + archive.string() + "'");
  ASSERT_EQ(exported.status, 0) << exported.out;
  writeZip(home.scratch() / "Two.bskv", {{"Tax 2025.skv", fileBytes(archive)}, {"B.skv", fileBytes(archive)}});
  std::ofstream(home.scratch() / "notes.skv") << "just text";
  auto import = runSkanvo("import '" + (home.scratch() / "Two.bskv").string() + "'");
  ASSERT_EQ(import.status, 0) << import.out;
  auto refused = runSkanvo("import '" + (home.scratch() / "notes.skv").string() + "'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("notes.skv is not a readable archive"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.out.find("[error]"), std::string::npos) << "said once, not logged again: " << refused.out;
  EXPECT_EQ(names(listed()), (std::vector<std::string>{"B", "Tax 2025", "Tax 2025 (2)", "Tax 2025 (3)"}));

  // Through the settings' Import Files screen, from the shared folder.
  const fs::path sharedFolder = home.home() / "Documents";
  EXPECT_NE(runSkanvo("import --shared-folder").out.find("No files found."), std::string::npos);
  fs::create_directories(sharedFolder);
  fs::copy_file(archive, sharedFolder / "Tax.skv");
  EXPECT_EQ(runSkanvo("import --shared-folder", false).out, "Tax.skv\n");
  EXPECT_EQ(runSkanvo("import --shared-folder Other.skv").status, 2);
  auto fromShared = runSkanvo("import --shared-folder Tax.skv");
  EXPECT_EQ(fromShared.status, 0) << fromShared.out;
  EXPECT_NE(fromShared.out.find("Tax.skanvo"), std::string::npos) << fromShared.out;

  auto removed = runSkanvo("delete 'Tax 2025 (3)' 'B'");
  EXPECT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(runSkanvo("delete 'No such'").status, 2);
  EXPECT_EQ(names(listed()), (std::vector<std::string>{"Tax", "Tax 2025", "Tax 2025 (2)"}));
  EXPECT_FALSE(fs::exists(SVListCacheFolder("FileRep") / "Tax 2025 (3).skanvo"));
}

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Scans the sample page into a new document; its name as the list shows it.
std::string scannedDocument() {
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";
  auto scan = runSkanvo("scan '" + sample.string() + "'");
  EXPECT_EQ(scan.status, 0) << scan.out;
  auto lines = listed();
  return lines.empty() ? std::string() : lines.back()["name"].get<std::string>();
}

}  // namespace

// A folder in the store that is no package is listed as damaged with its reason, never as a
// document of one page, and each command says so once.
TEST(BrowserCommandsProgram, AFolderThatIsNoPackageIsShownAsDamaged) {
  TempHome home;
  fs::create_directories(home.home() / "Library" / "Documents" / "x.skanvo");

  auto list = runSkanvo("list");
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_NE(list.out.find("x\tdamaged (The document's index is damaged"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("1 page"), std::string::npos) << list.out;
  EXPECT_EQ(occurrences(list.out, "index.json"), 1u) << list.out;
  auto lines = listed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0]["pages"].is_null()) << lines[0];
  EXPECT_TRUE(lines[0]["damaged"].is_string()) << lines[0];

  auto show = runSkanvo("show x");
  EXPECT_NE(show.status, 0);
  EXPECT_EQ(occurrences(show.out, "index.json"), 1u) << show.out;
}

// "Café" with a composed é and with a decomposed one is one name: the second spelling is a clash,
// either finds the document, and the list never shows two identical names. A name at the length
// limit still duplicates: the base gives way to the counter.
TEST(BrowserCommandsProgram, NamesInEitherSpellingAndAtTheLengthLimit) {
  TempHome home;
  const std::string composed = "Caf\xC3\xA9", decomposed = "Cafe\xCC\x81";
  const std::string first = scannedDocument();
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(runSkanvo("rename '" + first + "' '" + decomposed + "'").status, 0);
  ASSERT_EQ(runSkanvo("duplicate '" + decomposed + "'").status, 0);
  auto clash = runSkanvo("rename '" + decomposed + " (2)' '" + composed + "'");
  EXPECT_EQ(clash.status, 1) << clash.out;
  auto shown = runSkanvo("show '" + composed + "' --json", false);
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find(decomposed + ".skanvo"), std::string::npos) << "stored as typed: " << shown.out;
  auto found = runSkanvo("list --search '" + composed + "'", false);
  EXPECT_EQ(occurrences(found.out, "\t"), 2 * 2u) << "both documents, each once: " << found.out;

  const std::string longest(248, 'L');  // with ".skanvo", the 255 bytes a name may have
  ASSERT_EQ(runSkanvo("rename '" + decomposed + " (2)' '" + longest + "'").status, 0);
  auto copy = runSkanvo("duplicate '" + longest + "'");
  EXPECT_EQ(copy.status, 0) << copy.out;
  EXPECT_EQ(names(listed()), (std::vector<std::string>{decomposed, std::string(244, 'L') + " (2)", longest}));
}

// What a user reads after handing a file over, and after a search that finds nothing.
TEST(BrowserCommandsProgram, OpenNamesWhatItMadeAndAnEmptySearchSaysSo) {
  TempHome home;
  const std::string scanned = scannedDocument();
  ASSERT_FALSE(scanned.empty());
  ASSERT_EQ(runSkanvo("rename '" + scanned + "' Letter").status, 0);
  ASSERT_EQ(runSkanvo("export Letter --format skv --output '" + (home.scratch() / "Letter.skv").string() + "'").status, 0);

  auto open = runSkanvo("--open '" + (home.scratch() / "Letter.skv").string() + "'", false);
  EXPECT_EQ(open.status, 0) << open.out;
  const std::string made = (home.home() / "Library" / "Documents" / "Letter (2).skanvo").string();
  EXPECT_NE(open.out.find("imported \"Letter (2)\": " + made + "\n"), std::string::npos) << open.out;
  EXPECT_TRUE(fs::is_directory(made));

  auto none = runSkanvo("list --search zzz");
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.out.find("no documents match"), std::string::npos) << none.out;
  auto script = runSkanvo("list --search zzz --json", false);
  EXPECT_EQ(script.status, 0);
  EXPECT_EQ(script.out, "") << "a script reads no lines";
}
