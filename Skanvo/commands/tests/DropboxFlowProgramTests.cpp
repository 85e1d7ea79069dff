// A Dropbox account's life as a user meets it, run as the program against the loopback Dropbox:
// signed in through the browser, given a folder, uploaded to, its document renamed, its folder
// changed. What counts is what the service holds: one copy of the document, under its new name,
// in the new folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HXCloud/testing/HXCloudDropboxFake.h"
#include "Skanvo/commands/tests/ProgramRun.h"
#include "platform/testing/TempHome.h"

namespace {

namespace fs = std::filesystem;

// The environment of every run: the configuration values that point the program at the fake,
// and a "browser" that follows the sign-in page's redirect as a user's browser would after the
// user agreed.
class DropboxEnvironment {
 public:
  DropboxEnvironment(const HXCloudDropboxFake& fake, const fs::path& scratch) {
    for (const auto& [key, value] : fake.configuration()) {
      std::string name = "SKANVO_";
      for (char c : key) name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
      set(name, value);
    }
    fs::path browser = scratch / "browser";
    std::ofstream(browser) << "#!/bin/sh\nexec curl --silent --location --max-time 20 --output /dev/null \"$1\"\n";
    ::chmod(browser.c_str(), 0700);
    set("SKANVO_URL_OPENER", browser.string());
  }
  ~DropboxEnvironment() {
    for (const auto& name : names_) ::unsetenv(name.c_str());
  }

 private:
  void set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    names_.push_back(name);
  }
  std::vector<std::string> names_;
};

std::string uploadStateOf(const std::string& name) {
  auto run = runSkanvo("list --json", false);
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto entry = nlohmann::json::parse(line);
    if (entry["name"] == name) return entry["upload"];
  }
  return "(not listed)";
}

}  // namespace

TEST(DropboxFlowProgram, ADocumentUploadedToDropboxFollowsItsRenameAndItsFolder) {
  TempHome home;
  HXCloudDropboxFake fake;
  ASSERT_TRUE(fake.started());
  fake.addFolder("/Scans");
  fake.addFolder("/Archive");
  DropboxEnvironment environment(fake, home.scratch());
  const std::string email = HXCloudDropboxFake::kEmail;
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";

  auto scanned = runSkanvo("scan " + sample.string(), false);
  ASSERT_EQ(scanned.status, 0) << scanned.out;
  std::string made;
  std::istringstream lines(scanned.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) made = line;
  const std::string name = fs::path(made).stem().string();
  ASSERT_FALSE(name.empty()) << scanned.out;

  auto link = runSkanvo("accounts link dropbox");
  ASSERT_EQ(link.status, 0) << link.out;
  EXPECT_NE(link.out.find("linked Dropbox account " + email), std::string::npos) << link.out;
  auto listed = runSkanvo("accounts folders dropbox " + email, false);
  ASSERT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(listed.out, "Archive\nScans\n");

  auto chosen = runSkanvo("accounts folder dropbox " + email + " /Scans");
  ASSERT_EQ(chosen.status, 0) << chosen.out;
  ASSERT_EQ(runSkanvo("accounts set dropbox " + email + " --auto-upload on --wifi-only off").status, 0);

  auto uploaded = runSkanvo("upload");
  ASSERT_EQ(uploaded.status, 0) << uploaded.out;
  EXPECT_EQ(fake.model().filePaths(), (std::vector<std::string>{"/.skanvosettings", "/Scans/" + name + ".pdf"}));
  auto pdf = fake.model().contentAt("/Scans/" + name + ".pdf");
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->rfind("%PDF-", 0), 0u);
  EXPECT_EQ(uploadStateOf(name), "uploaded");

  auto renamed = runSkanvo("rename \"" + name + "\" Receipt");
  ASSERT_EQ(renamed.status, 0) << renamed.out;
  EXPECT_EQ(fake.model().filePaths(), (std::vector<std::string>{"/.skanvosettings", "/Scans/Receipt.pdf"}));
  EXPECT_EQ(uploadStateOf("Receipt"), "uploaded");

  auto moved = runSkanvo("accounts folder dropbox " + email + " /Archive");
  ASSERT_EQ(moved.status, 0) << moved.out;
  EXPECT_EQ(fake.model().filePaths(), (std::vector<std::string>{"/.skanvosettings", "/Archive/Receipt.pdf"}));
  EXPECT_EQ(fake.model().contentAt("/.skanvosettings").value_or("").find("\"uploadFolderPath\":\"/Archive\"") != std::string::npos,
            true);

  // Nothing is left to send: the next upload finds the copy where it is, and sends no content.
  const auto uploadsBefore = fake.requestCount("/content/2/files/upload");
  auto again = runSkanvo("upload");
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(fake.requestCount("/content/2/files/upload"), uploadsBefore);
  EXPECT_EQ(fake.model().filePaths(), (std::vector<std::string>{"/.skanvosettings", "/Archive/Receipt.pdf"}));

  // A token the service no longer takes: the account says it needs a new sign-in.
  fake.expireToken();
  runSkanvo("accounts");
  auto accounts = runSkanvo("accounts --json", false);
  EXPECT_NE(accounts.out.find("authentication"), std::string::npos) << accounts.out;
}
