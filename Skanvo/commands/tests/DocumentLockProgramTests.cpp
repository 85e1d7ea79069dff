// Several runs of the program on one document at once: each command that changes it holds the
// document's lock, so every run's change is kept; a lock held too long is a "busy" failure; and a
// duplicate killed midway leaves nothing behind the next start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "HXScanner/tests/ScanFixtures.h"
#include "Skanvo/browser/tests/DocumentViewFixture.h"
#include "Skanvo/commands/tests/ProgramRun.h"
#include "Skanvo/core/SVDocumentLock.h"
#include "platform/foundation/NSUUID.h"

using namespace docview_test;

namespace {

// Sets an environment variable for the runs a test starts; the old value comes back after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The program's wait for a document's lock, from the configuration as a user sets it.
constexpr const char* kWaitVariable = "SKANVO_DOCUMENT_LOCKWAITSECONDS";

// Runs every line at the same moment; their results in the same order.
std::vector<ProgramRun> runAtOnce(const std::vector<std::string>& lines) {
  std::vector<ProgramRun> runs(lines.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < lines.size(); ++i) threads.emplace_back([&, i] { runs[i] = runSkanvo(lines[i]); });
  for (auto& t : threads) t.join();
  return runs;
}

std::vector<std::string> savedTags(const URL& url) {
  auto doc = std::make_shared<SVDocument>(url);
  EXPECT_TRUE(wait([&](auto c) { doc->openWithCompletionHandler(c); }));
  auto tags = doc->tags();
  wait([&](auto c) { doc->closeWithCompletionHandler(c); });
  std::sort(tags.begin(), tags.end());
  return tags;
}

// The pages (1-based) of the saved package that miss one of their finished images on disk.
std::vector<long> pagesWithoutImages(const URL& url) {
  auto doc = std::make_shared<SVDocument>(url);
  EXPECT_TRUE(wait([&](auto c) { doc->openWithCompletionHandler(c); }));
  std::vector<long> missing;
  for (long i = 0; i < doc->numberOfPages(); ++i) {
    for (const char* type : {kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview}) {
      auto image = doc->imageURLOfTypeForPage(type, i);
      if (!image || !fs::is_regular_file(image->path()) || fs::file_size(image->path()) == 0) {
        missing.push_back(i + 1);
        break;
      }
    }
  }
  wait([&](auto c) { doc->closeWithCompletionHandler(c); });
  return missing;
}

fs::path documentsFolder() { return CloudManager::sharedManager().documentsDirectoryURL().path(); }

// The hidden half copies in the documents folder.
std::vector<std::string> halfCopies() {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(documentsFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.front() == '.' && name.find(".copy-") != std::string::npos) found.push_back(name);
  }
  return found;
}

}  // namespace

TEST_F(DocumentViewTest, TagsAddedByRunsAtOnceAreAllKept) {
  // The runs wait for one another however slow the machine; the busy case has its own test.
  ScopedEnvironment patient(kWaitVariable, "300");
  const URL url = makeDocument("Tagged", 1);
  std::vector<std::string> expected;
  for (const char* round : {"a", "b"}) {
    std::vector<std::string> lines;
    for (int n = 1; n <= 3; ++n) {
      const std::string tag = std::string(round) + std::to_string(n);
      lines.push_back("tags Tagged --add " + tag);
      expected.push_back(tag);
    }
    for (const auto& run : runAtOnce(lines)) EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(savedTags(url), expected);
  }
}

TEST_F(DocumentViewTest, DeletingOnePageWhileTurningAnotherLeavesEveryPageWithItsImages) {
  ScopedEnvironment patient(kWaitVariable, "300");
  for (int round = 0; round < 6; ++round) {
    const std::string name = "Pages" + std::to_string(round);
    const URL url = makeDocument(name, 4);
    for (const auto& run : runAtOnce({"delete-pages " + name + " 2", "rotate-page " + name + " 3"}))
      EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(savedMarks(url), (std::vector<int>{1, 3, 4})) << "round " << round;
    EXPECT_EQ(pagesWithoutImages(url), std::vector<long>{}) << "round " << round;
  }
}

TEST_F(DocumentViewTest, ScansIntoOneDocumentAtOnceKeepEveryPage) {
  ScopedEnvironment patient(kWaitVariable, "300");
  const fs::path photo = home_.scratch() / "page.jpg";
  scanfixtures::writeJPEGWithOrientation(
      *scanfixtures::drawPageOnDesk(600, 800, scanfixtures::standardCorners(600, 800)), 0, photo);
  const URL url = makeDocument("Into", 3);
  const std::string scan = "scan --into Into " + photo.string();
  for (const auto& run : runAtOnce({scan, scan})) EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(savedMarks(url).size(), 5u);
  EXPECT_EQ(pagesWithoutImages(url), std::vector<long>{});
}

TEST_F(DocumentViewTest, DuplicatesMadeAtOnceEachGetAFreeName) {
  ScopedEnvironment patient(kWaitVariable, "300");
  makeDocument("Twin", 2);
  std::set<std::string> made;
  for (const auto& run : runAtOnce(std::vector<std::string>(4, "duplicate Twin"))) {
    EXPECT_EQ(run.status, 0) << run.out;
    if (run.status == 0) made.insert(run.out.substr(0, run.out.find('\n')));
  }
  EXPECT_EQ(made.size(), 4u);
  for (const auto& path : made) {
    const URL copy = URL::fileURLWithPath(path, true);
    EXPECT_EQ(savedMarks(copy), (std::vector<int>{1, 2})) << path;
    // The lock file is the original's business, not content to copy.
    EXPECT_FALSE(fs::exists(fs::path(path) / kSVDocumentLockFileName)) << path;
  }
  EXPECT_EQ(halfCopies(), std::vector<std::string>{});
}

// A run that holds the lock longer than the others wait: each command that would change the
// document fails with "busy" after the wait and changes nothing; once the lock is let go the
// same change goes through.
TEST_F(DocumentViewTest, ACommandMeetingAHeldLockFailsAsBusyAfterTheWait) {
  ScopedEnvironment impatient(kWaitVariable, "1");
  const URL url = makeDocument("Held", 3);
  const fs::path photo = home_.scratch() / "page.jpg";
  writeJPEG(photo, 600, 800);
  const fs::path lockFile = fs::path(url.path()) / kSVDocumentLockFileName;
  int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // The lock file is no part of the package as a check of it sees the package.
  EXPECT_TRUE(SVDocument::validatePackageAtPath(url.path()));

  const std::vector<std::string> commands = {
      "tags Held --add new",  "rotate-page Held 1",    "delete-pages Held 2",
      "move-page Held 1 3",   "scan --into Held " + photo.string(),
      "rename Held Other",    "delete Held",           "duplicate Held",
      "password Held remove",
  };
  for (const auto& command : commands) {
    const auto start = std::chrono::steady_clock::now();
    auto run = runSkanvo(command);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 1) << command << ": " << run.out;
    EXPECT_NE(run.out.find("document is busy"), std::string::npos) << command << ": " << run.out;
    EXPECT_GE(took, 1.0) << command;
  }
  EXPECT_EQ(savedMarks(url), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(savedTags(url), std::vector<std::string>{});
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(documentsFolder())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"Held.skanvo"});
  // Reading needs no lock.
  EXPECT_EQ(runSkanvo("show Held").status, 0);

  ::close(holder);
  auto run = runSkanvo("tags Held --add new");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(savedTags(url), std::vector<std::string>{"new"});
  EXPECT_TRUE(fs::exists(lockFile));
}

// The duplicate is killed while it copies (a document of many pages takes a while): its hidden
// half copy is named for its run, which has ended, so the next start removes it.
TEST_F(DocumentViewTest, ADuplicateKilledMidwayLeavesNothingAfterTheNextStart) {
  const URL url = makeDocument("Large", 600);
  std::vector<std::string> leftovers;
  for (int attempt = 0; attempt < 10 && leftovers.empty(); ++attempt) {
    const pid_t child = startSkanvoQuietly({"duplicate", "Large"});
    int raw = 0;
    bool killed = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      if (!halfCopies().empty()) {
        ::kill(child, SIGKILL);
        killed = true;
        break;
      }
      if (::waitpid(child, &raw, WNOHANG) == child) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (killed) ::waitpid(child, &raw, 0);
    leftovers = halfCopies();
    // A copy that finished before it was seen is taken away for the next try.
    for (const auto& entry : fs::directory_iterator(documentsFolder()))
      if (entry.path().filename().string().find("Large (") == 0) fs::remove_all(entry.path());
  }
  ASSERT_EQ(leftovers.size(), 1u) << "no duplicate was caught while it copied";
  // ".Large (2).skanvo.copy-<run id>-<random>"
  const std::string& leftover = leftovers.front();
  const std::string infix = ".skanvo.copy-";
  ASSERT_NE(leftover.find(infix), std::string::npos) << leftover;
  EXPECT_TRUE(NSUUID::isValidUUIDString(leftover.substr(leftover.find(infix) + infix.size(), 36))) << leftover;

  auto listed = runSkanvo("list", false);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(halfCopies(), std::vector<std::string>{});
  EXPECT_EQ(savedMarks(url).size(), 600u);
}
