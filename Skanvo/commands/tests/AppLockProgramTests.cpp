// The app lock through the program: `skanvo lock` turns it on, changes it and turns it off, and
// with the lock on every start asks for the passcode before a command runs. Wrong passcodes are
// counted across runs, and the passcode is found nowhere but in the encrypted keychain.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Skanvo/commands/tests/ProgramRun.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {

class AppLockProgram : public ::testing::Test {
 protected:
  // A passcode file with `lines`, named by the test.
  std::string passcodeFile(const std::string& name, const std::string& lines) {
    const fs::path path = home_.scratch() / name;
    std::ofstream(path) << lines;
    return path.string();
  }
  // Every file of the app home and the configuration that holds `text`.
  std::vector<std::string> filesHolding(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(home_.home().parent_path())) {
      if (!entry.is_regular_file() || entry.path().filename().string().rfind("passcode-", 0) == 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      if (bytes.str().find(text) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
  }

  TempHome home_;
};

TEST_F(AppLockProgram, OnRefusedAdmittedChangedOff) {
  const std::string first = passcodeFile("passcode-first", "2580\n");
  const std::string wrong = passcodeFile("passcode-wrong", "1111\n");
  const std::string change = passcodeFile("passcode-change", "2580\n7391\n");
  const std::string second = passcodeFile("passcode-second", "7391\n");

  auto status = runSkanvo("lock", false);
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("lock: off"), std::string::npos) << status.out;

  auto on = runSkanvo("lock on --passcode-file " + first);
  ASSERT_EQ(on.status, 0) << on.out;

  // Without a passcode, and with a wrong one, nothing runs.
  auto asked = runSkanvo("list");
  EXPECT_EQ(asked.status, 3) << asked.out;
  EXPECT_NE(asked.out.find("Skanvo is locked: run in a terminal or give --passcode-file FILE"), std::string::npos);
  EXPECT_EQ(asked.out.find("no documents"), std::string::npos) << "the command did not run";
  auto refused = runSkanvo("--passcode-file " + wrong + " list");
  EXPECT_EQ(refused.status, 3) << refused.out;
  EXPECT_NE(refused.out.find("Failed password attempt"), std::string::npos) << refused.out;
  auto startUp = runSkanvo("--passcode-file " + wrong);
  EXPECT_EQ(startUp.status, 3) << "the start without a command is locked too\n" << startUp.out;

  auto admitted = runSkanvo("list --passcode-file " + first);
  EXPECT_EQ(admitted.status, 0) << admitted.out;
  EXPECT_NE(admitted.out.find("no documents"), std::string::npos) << admitted.out;
  auto shown = runSkanvo("--passcode-file " + first + " lock status", false);
  EXPECT_NE(shown.out.find("lock: on\nstyle: digits"), std::string::npos) << shown.out;

  // Help needs no passcode: it shows nothing of the user's.
  EXPECT_EQ(runSkanvo("help lock").status, 0);

  auto changed = runSkanvo("lock change --passcode-file " + change);
  ASSERT_EQ(changed.status, 0) << changed.out;
  EXPECT_EQ(runSkanvo("--passcode-file " + first + " list").status, 3) << "the old passcode is gone";

  for (const std::string& secret : {std::string("2580"), std::string("7391")}) {
    EXPECT_EQ(filesHolding(secret), std::vector<std::string>{}) << secret;
    EXPECT_EQ(admitted.out.find(secret), std::string::npos);
  }

  auto wrongOff = runSkanvo("lock off --passcode-file " + first);
  EXPECT_EQ(wrongOff.status, 3) << wrongOff.out;
  auto off = runSkanvo("lock off --passcode-file " + second);
  ASSERT_EQ(off.status, 0) << off.out;
  auto free = runSkanvo("list");
  EXPECT_EQ(free.status, 0) << free.out;
}

TEST_F(AppLockProgram, BadPasscodesAndStylesAreRefusedBeforeAnythingIsKept) {
  struct Case {
    std::string arguments;
    int status;
    std::string says;
  } cases[] = {
      {"lock on --passcode-file " + passcodeFile("passcode-three", "123\n"), 2, "four digits"},
      {"lock on --passcode-file " + passcodeFile("passcode-letters", "12ab\n"), 2, "four digits"},
      {"lock on --passcode-file " + passcodeFile("passcode-empty", "\n"), 2, "has no line 1"},
      {"lock on --style pin", 2, "unknown passcode style 'pin'; use one of: text, digits"},
      {"lock off", 2, "the app lock is off"},
      {"lock on", 2, "run in a terminal or give --passcode-file FILE"},
      {"lock sideways", 2, "unexpected argument 'sideways'"},
  };
  for (const auto& c : cases) {
    auto run = runSkanvo(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.arguments << "\n" << run.out;
  }
  EXPECT_NE(runSkanvo("lock", false).out.find("lock: off"), std::string::npos);

  // Free text takes what four digits would not, and the style shows.
  const std::string phrase = passcodeFile("passcode-phrase", "correct horse\n");
  ASSERT_EQ(runSkanvo("lock on --style text --passcode-file " + phrase).status, 0);
  EXPECT_NE(runSkanvo("--passcode-file " + phrase + " lock", false).out.find("style: text"), std::string::npos);
  auto again = runSkanvo("--passcode-file " + phrase + " lock on --passcode-file " + phrase);
  EXPECT_EQ(again.status, 2) << again.out;
  EXPECT_NE(again.out.find("already on"), std::string::npos) << again.out;
}

TEST_F(AppLockProgram, FailedStartsAreCountedAcrossRunsAndThenMustWait) {
  const std::string right = passcodeFile("passcode-right", "4826\n");
  const std::string wrong = passcodeFile("passcode-wrong", "0000\n");
  ASSERT_EQ(runSkanvo("lock on --passcode-file " + right).status, 0);
  for (int i = 0; i < 5; ++i) {
    auto run = runSkanvo("--passcode-file " + wrong + " list");
    ASSERT_EQ(run.status, 3) << i << "\n" << run.out;
    EXPECT_NE(run.out.find("Failed password attempt"), std::string::npos) << i << "\n" << run.out;
  }
  // The sixth start waits, even with the right passcode: it is not compared.
  auto waiting = runSkanvo("--passcode-file " + right + " list");
  EXPECT_EQ(waiting.status, 3) << waiting.out;
  EXPECT_NE(waiting.out.find("Too many failed attempts. Try again in"), std::string::npos) << waiting.out;
  EXPECT_EQ(waiting.out.find("no documents"), std::string::npos);
}

}  // namespace
