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
