// The information screen's commands (info, tags, password) run as the program on a document
// made by `skanvo scan`, as a new user would try them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/commands/tests/ProgramRun.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

// The steps share one document and build on each other, so their order matters: tags are set while
// it is open, the password goes on next, the refusals run against the locked document, and the
// password comes off last. The tags saved early are read back once the document is locked.
TEST(InfoCommands, TagsAndPasswordOfAScannedDocument) {
  TempHome home;
  const fs::path sample = fs::path(SKANVO_SOURCE_DIR) / "resources" / "samples" / "desk-page.jpg";
  auto scan = runSkanvo("scan '" + sample.string() + "'", false);
  ASSERT_EQ(scan.status, 0) << scan.out;
  // The first line scan prints is the package path, and its stem is the name the later commands
  // take. The name goes into the shell lines unquoted, so it must hold no spaces.
  const std::string path = scan.out.substr(0, scan.out.find('\n'));
  const std::string name = fs::path(path).stem().string();
  const fs::path right = home.scratch() / "right", wrong = home.scratch() / "wrong", empty = home.scratch() / "empty";
  std::ofstream(right) << "correct horse\n";
  std::ofstream(wrong) << "battery staple\n";
  // Only a line end, so this file stands for an empty password.
  std::ofstream(empty) << "\n";

  auto info = runSkanvo("info --json " + name, false);
  ASSERT_EQ(info.status, 0) << info.out;
  auto shown = nlohmann::json::parse(info.out);
  EXPECT_EQ(shown["name"], name);
  EXPECT_EQ(shown["tags"], nlohmann::json::array());
  EXPECT_EQ(shown["password"], false);
  EXPECT_EQ(shown["thumbnail"]["height"], 200.0) << "the scanned page is portrait";

  auto tagged = runSkanvo("tags " + name + " --add Receipts --add 'Tax 2026'", false);
  ASSERT_EQ(tagged.status, 0) << tagged.out;
  EXPECT_EQ(tagged.out, "Receipts\nTax 2026\n");
  // Addresses the document by path instead of name. Removal and addition happen in one run, and
  // the tag that is kept stays ahead of the new one.
  auto untagged = runSkanvo("tags '" + path + "' --remove Receipts --add Work --json", false);
  ASSERT_EQ(untagged.status, 0) << untagged.out;
  EXPECT_EQ(nlohmann::json::parse(untagged.out), nlohmann::json({"Tax 2026", "Work"}));

  // Standard error is folded in here, so the check below covers messages on both streams.
  auto set = runSkanvo("password " + name + " set --password-file " + right.string());
  ASSERT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(set.out.find("correct horse"), std::string::npos) << "the password is never shown";
  // The run has no terminal and empty standard input, so without a password file it cannot get an
  // answer and must end with the locked status instead of waiting.
  EXPECT_EQ(runSkanvo("info " + name).status, SVExitLocked) << "now it asks";
  auto locked = runSkanvo("info " + name + " --password-file " + right.string());
  EXPECT_EQ(locked.status, 0) << locked.out;
  EXPECT_NE(locked.out.find("password: On"), std::string::npos) << locked.out;
  EXPECT_NE(locked.out.find("tags: Tax 2026, Work"), std::string::npos) << locked.out;

  // Calls refused while the password is set. The tags cases pass the right password, so the tag
  // arguments are what gets refused and not the lock. The first case shows that set does not
  // replace an existing password, even when given the same one.
  struct Bad {
    std::string args;
    int status;
  } bad[] = {
      {"password " + name + " set --password-file " + right.string(), SVExitUsage},
      {"password " + name + " remove --password-file " + wrong.string(), SVExitLocked},
      {"password " + name + " unset --password-file " + right.string(), SVExitUsage},
      {"tags " + name + " --password-file " + right.string() + " --remove Nothing", SVExitUsage},
      {"tags " + name + " --password-file " + right.string() + " --add ''", SVExitUsage},
      {"tags " + name + " --password-file " + right.string() + " --add A --remove A", SVExitUsage},
      {"info Nothing", SVExitUsage},
  };
  for (const auto& b : bad) {
    auto run = runSkanvo(b.args);
    EXPECT_EQ(run.status, b.status) << b.args << "\n" << run.out;
    EXPECT_EQ(run.out.find("correct horse"), std::string::npos);
  }

  // Success here also shows that the refused calls above left the old password in force.
  auto removed = runSkanvo("password " + name + " remove --password-file " + right.string());
  ASSERT_EQ(removed.status, 0) << removed.out;
  auto open = runSkanvo("info " + name, false);
  ASSERT_EQ(open.status, 0) << open.out;
  EXPECT_NE(open.out.find("password: Off"), std::string::npos) << open.out;
  EXPECT_EQ(runSkanvo("password " + name + " remove").status, SVExitUsage) << "no password to remove";
  // The document has no password by now, so this refusal comes from the empty password and not
  // from one already set.
  EXPECT_EQ(runSkanvo("password " + name + " set --password-file " + empty.string()).status, SVExitUsage);
}
