// The document commands, run as the program on packages in a scratch app home: what a user
// types, what they see, and what ends up in the package.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "Skanvo/browser/tests/DocumentViewFixture.h"
#include "Skanvo/commands/SVDocumentScreen.h"

using namespace docview_test;

namespace {

struct Run {
  int status;
  std::string out;
};

// Runs the built program (stderr folded in); the scratch app home is passed in the environment.
Run skanvo(const std::string& arguments) {
  // setsid: no controlling terminal, so a password prompt can never wait on the developer's terminal.
  std::string line = "setsid -w " + std::string(SKANVO_BINARY_DIR) + "/bin/skanvo " + arguments + " 2>&1 </dev/null";
  Run run{-1, {}};
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace

TEST_F(DocumentViewTest, PageCommandsFromTheCommandLine) {
  const URL doc = makeDocument("Letters", 6);
  const URL other = makeDocument("Other", 1);

  auto show = skanvo("show Letters --json");
  ASSERT_EQ(show.status, 0) << show.out;
  EXPECT_NE(show.out.find("\"locked\": false"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\"Enhanced\""), std::string::npos);

  auto del = skanvo("delete-pages Letters 5,2");
  ASSERT_EQ(del.status, 0) << del.out;
  EXPECT_EQ(savedMarks(doc), (std::vector<int>{1, 3, 4, 6}));

  auto copy = skanvo("copy-pages Letters 4 1 3");
  ASSERT_EQ(copy.status, 0) << copy.out;
  auto paste = skanvo("paste-pages " + other.path());
  ASSERT_EQ(paste.status, 0) << paste.out;
  EXPECT_EQ(savedMarks(other), (std::vector<int>{1, 1, 4, 6}));
  EXPECT_EQ(skanvo("paste-pages Other").status, SVExitFailed) << "the copied pages paste once";

  ASSERT_EQ(skanvo("move-page Letters 1 4").status, 0);
  EXPECT_EQ(savedMarks(doc), (std::vector<int>{3, 4, 6, 1}));

  auto separate = skanvo("separate-pages Letters 2");
  ASSERT_EQ(separate.status, 0) << separate.out;
  EXPECT_NE(separate.out.find(".skanvo"), std::string::npos);

  // The real recogniser on a page with nothing printed on it: no text, no failure.
  auto ocr = skanvo("ocr Letters --page 1 --json");
  EXPECT_EQ(ocr.status, 0) << ocr.out;
  EXPECT_NE(ocr.out.find("\"page\": 1"), std::string::npos) << ocr.out;

  const fs::path out = home_.scratch() / "page.jpg";
  ASSERT_EQ(skanvo("export-page Letters 1 " + out.string()).status, 0);
  EXPECT_TRUE(fs::file_size(out) > 0);

  struct Bad {
    std::string args;
    int status;
  } bad[] = {
      {"show Nothing", SVExitUsage},
      {"rotate-page Letters 9", SVExitUsage},
      {"delete-pages Letters 1-2", SVExitUsage},
      {"delete-pages Letters 1,2,3,4", SVExitUsage},
      {"copy-pages Letters 1,1", SVExitUsage},
      {"show ../Letters", SVExitUsage},
      {"show --frobnicate Letters", SVExitUsage},
  };
  for (const auto& b : bad) EXPECT_EQ(skanvo(b.args).status, b.status) << b.args;
  EXPECT_EQ(savedMarks(doc), (std::vector<int>{3, 4, 6, 1})) << "refused commands change nothing";
}

TEST_F(DocumentViewTest, ALockedDocumentTakesItsPasswordFromAFile) {
  makeDocument("Secret", 2, "open sesame");
  const fs::path right = home_.scratch() / "right", wrong = home_.scratch() / "wrong";
  std::ofstream(right) << "open sesame\n";
  std::ofstream(wrong) << "open says me\n";
  auto shown = skanvo("show Secret --password-file " + right.string());
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("password-protected"), std::string::npos);
  EXPECT_EQ(shown.out.find("open sesame"), std::string::npos) << "the password is never shown";
  EXPECT_EQ(skanvo("show Secret --password-file " + wrong.string()).status, SVExitLocked);
  EXPECT_EQ(skanvo("show Secret").status, SVExitLocked) << "no terminal, no file";
}
