// The document commands, run as the program on packages in a scratch app home: what a user
// types, what they see, and what ends up in the package.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "Skanvo/browser/tests/DocumentViewFixture.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/commands/tests/ProgramRun.h"

using namespace docview_test;

TEST_F(DocumentViewTest, PageCommandsFromTheCommandLine) {
  const URL doc = makeDocument("Letters", 6);
  const URL other = makeDocument("Other", 1);

  auto show = runSkanvo("show Letters --json");
  ASSERT_EQ(show.status, 0) << show.out;
  EXPECT_NE(show.out.find("\"locked\": false"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("\"Enhanced\""), std::string::npos);

  auto del = runSkanvo("delete-pages Letters 5,2");
  ASSERT_EQ(del.status, 0) << del.out;
  EXPECT_EQ(savedMarks(doc), (std::vector<int>{1, 3, 4, 6}));

  auto copy = runSkanvo("copy-pages Letters 4 1 3");
  ASSERT_EQ(copy.status, 0) << copy.out;
  auto paste = runSkanvo("paste-pages " + other.path());
  ASSERT_EQ(paste.status, 0) << paste.out;
  EXPECT_EQ(savedMarks(other), (std::vector<int>{1, 1, 4, 6}));
  EXPECT_EQ(runSkanvo("paste-pages Other").status, SVExitFailed) << "the copied pages paste once";

  ASSERT_EQ(runSkanvo("move-page Letters 1 4").status, 0);
  EXPECT_EQ(savedMarks(doc), (std::vector<int>{3, 4, 6, 1}));

  auto separate = runSkanvo("separate-pages Letters 2");
  ASSERT_EQ(separate.status, 0) << separate.out;
  EXPECT_NE(separate.out.find(".skanvo"), std::string::npos);

  // The real recogniser on a page with nothing printed on it: no text, no failure.
  auto ocr = runSkanvo("ocr Letters --page 1 --json");
  EXPECT_EQ(ocr.status, 0) << ocr.out;
  EXPECT_NE(ocr.out.find("\"page\": 1"), std::string::npos) << ocr.out;

  const fs::path out = home_.scratch() / "page.jpg";
  ASSERT_EQ(runSkanvo("export-page Letters 1 " + out.string()).status, 0);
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
  for (const auto& b : bad) EXPECT_EQ(runSkanvo(b.args).status, b.status) << b.args;
  EXPECT_EQ(savedMarks(doc), (std::vector<int>{3, 4, 6, 1})) << "refused commands change nothing";
}

TEST_F(DocumentViewTest, ALockedDocumentTakesItsPasswordFromAFile) {
  makeDocument("Secret", 2, "open sesame");
  const fs::path right = home_.scratch() / "right", wrong = home_.scratch() / "wrong";
  std::ofstream(right) << "open sesame\n";
  std::ofstream(wrong) << "open says me\n";
  auto shown = runSkanvo("show Secret --password-file " + right.string());
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("password-protected"), std::string::npos);
  EXPECT_EQ(shown.out.find("open sesame"), std::string::npos) << "the password is never shown";
  // Refused at once, not when the open gives up waiting.
  auto refused = runSkanvo("show Secret --password-file " + wrong.string());
  EXPECT_EQ(refused.status, SVExitLocked);
  EXPECT_NE(refused.out.find("wrong password: the document stays locked"), std::string::npos) << refused.out;
  EXPECT_EQ(runSkanvo("show Secret").status, SVExitLocked) << "no terminal, no file";
}

namespace {

// Runs the program as runSkanvo does on a disk with room for no file larger than `bytes`: a
// write past the limit fails (EFBIG) the way a write on a full disk fails, instead of stopping
// the program.
ProgramRun runSkanvoWithFileLimit(size_t bytes, const std::string& arguments) {
  const std::string line = "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(bytes) + " setsid -w " +
                           skanvoProgramPath() + " " + arguments + " 2>&1 </dev/null";
  ProgramRun run{-1, {}};
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

size_t linesStartingWith(const std::string& text, const std::string& prefix) {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (text.compare(at, prefix.size(), prefix) == 0) ++count;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return count;
}

}  // namespace

TEST_F(DocumentViewTest, ADocumentCommandWhoseSaveFailsSaysWhyOnceAndExitsNonZero) {
  // Enough pages that the index is far larger than any image a command writes before its save.
  const URL doc = makeDocument("Big", 300);
  const size_t noRoomForTheIndex = fs::file_size(fs::path(doc.path()) / "index.json") / 2;
  const size_t noRoomForAnImage = 200;
  const fs::path password = home_.scratch() / "password";
  std::ofstream(password) << "open sesame\n";
  ASSERT_EQ(runSkanvo("copy-pages Big 2").status, 0) << "pages to paste";
  const auto before = savedMarks(doc);
  struct Case {
    std::string command, args;
    size_t limit;
    std::string success;  // what the command says when it worked
  } cases[] = {
      {"rotate-page", "Big 1", noRoomForTheIndex, "turned a quarter"},
      {"delete-pages", "Big 2,3", noRoomForTheIndex, "deleted"},
      {"move-page", "Big 1 3", noRoomForTheIndex, "is now page"},
      {"paste-pages", "Big", noRoomForTheIndex, "added at the end"},
      {"tags", "Big --add Paid", noRoomForTheIndex, "Paid"},
      {"password", "Big set --password-file " + password.string(), noRoomForTheIndex, "asks for its password"},
      {"copy-pages", "Big 1", noRoomForAnImage, "copied"},
      {"separate-pages", "Big 1", noRoomForAnImage, ".skanvo\n"},
  };
  for (const auto& c : cases) {
    auto run = runSkanvoWithFileLimit(c.limit, c.command + " " + c.args);
    EXPECT_EQ(run.status, SVExitFailed) << c.command << "\n" << run.out;
    EXPECT_EQ(linesStartingWith(run.out, "skanvo " + c.command + ": "), 1u) << c.command << "\n" << run.out;
    EXPECT_NE(run.out.find("File too large"), std::string::npos) << c.command << ": the save's own error\n" << run.out;
    EXPECT_EQ(run.out.find(c.success), std::string::npos) << c.command << "\n" << run.out;
  }
  EXPECT_EQ(savedMarks(doc), before) << "no failed save changed the document";
  // With room again the same rotation is done and said.
  auto turned = runSkanvo("rotate-page Big 1");
  EXPECT_EQ(turned.status, 0) << turned.out;
  EXPECT_NE(turned.out.find("page 1 turned a quarter clockwise"), std::string::npos) << turned.out;
}

// Copied pages wait in a package of their own: it goes once pasted, when a later copy replaces
// it, and once it is older than the configured age (24 hours without a setting).
TEST_F(DocumentViewTest, CopiedPagesDoNotOutstayTheirUse) {
  makeDocument("Letters", 3);
  const URL other = makeDocument("Other", 1);
  const fs::path boards = home_.home() / "Library" / "Pasteboards";
  auto waiting = [&] {
    std::vector<fs::path> packages;
    std::error_code error;
    for (fs::directory_iterator item(boards, error), end; !error && item != end; item.increment(error))
      if (item->path().extension() == ".skanvo") packages.push_back(item->path());
    return packages;
  };

  ASSERT_EQ(runSkanvo("copy-pages Letters 1").status, 0);
  ASSERT_EQ(waiting().size(), 1u);
  ASSERT_EQ(runSkanvo("copy-pages Letters 2 3").status, 0);
  EXPECT_EQ(waiting().size(), 1u) << "the copy it replaced is gone";
  auto paste = runSkanvo("paste-pages Other");
  ASSERT_EQ(paste.status, 0) << paste.out;
  EXPECT_EQ(savedMarks(other).size(), 3u);
  EXPECT_TRUE(waiting().empty()) << "pasted pages are not kept";

  // A copy a day and an hour old: kept while the configuration allows two days, then gone at the
  // next start with the default age, its record with it.
  ASSERT_EQ(runSkanvo("copy-pages Letters 1").status, 0);
  ASSERT_EQ(waiting().size(), 1u);
  const fs::path copy = waiting().front();
  fs::last_write_time(copy, fs::file_time_type::clock::now() - std::chrono::hours(25));
  const fs::path conf = home_.home().parent_path() / "config" / "skanvo" / "skanvo.conf";
  fs::create_directories(conf.parent_path());
  std::ofstream(conf) << "pasteboard.copiedPagesHours = 48\n";
  ASSERT_EQ(runSkanvo("list").status, 0);
  EXPECT_EQ(waiting().size(), 1u);
  fs::remove(conf);
  ASSERT_EQ(runSkanvo("list").status, 0);
  EXPECT_TRUE(waiting().empty());
  EXPECT_EQ(runSkanvo("paste-pages Other").status, SVExitFailed) << "nothing is left to paste";
  EXPECT_EQ(savedMarks(other).size(), 3u);
}
