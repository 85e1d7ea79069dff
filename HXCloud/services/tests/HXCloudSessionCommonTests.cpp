// What every service session shares: the search for the remote copy, the upload and rename
// decisions, and the move fan-out's bound and single report.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "HXCloud/core/HXCloudTimedCall.h"
#include "HXCloud/services/HXCloudSessionCommon.h"
#include "HXCloud/services/HXCloudTimedSession.h"
#include "platform/security/SKConfig.h"

namespace {
using Code = HXCloudError::ErrorCode;
}  // namespace

TEST(SessionCommon, TheRemoteCopyIsFoundByHashFirstThenByTheLastName) {
  // Positions matter here. Items 0 and 2 share a name but not a hash, so "zzzz" matches no hash,
  // falls back to the name and must yield 2, not 0. With the check on, "cccc" differing from
  // "zzzz" is reported as a conflict.
  std::vector<HXCloudRemoteCandidate> items = {
      {"Doc.pdf", "aaaa", true}, {"Other.pdf", "BBBB", true}, {"Doc.pdf", "cccc", true}, {"Folder", std::nullopt, false},
      {"doc.pdf", "dddd", true},
  };
  struct Case {
    std::optional<std::string> hash;
    std::string name;
    bool check;
    std::optional<std::size_t> index;
    bool conflict;
  } cases[] = {
      {"bbbb", "Doc.pdf", true, 1, false},           // the hash wins, letter case aside
      {"zzzz", "Doc.pdf", true, 2, true},            // the later of two same-named items, changed elsewhere
      {"zzzz", "Doc.pdf", false, 2, false},          // the name-clash probe asks no content check
      {std::nullopt, "Folder", true, std::nullopt, false},  // folders are skipped
      {std::nullopt, "DOC.pdf", true, std::nullopt, false}, // names compare case-sensitively
  };
  // The name and hash are printed with each failure because the rows share one assertion; a dash
  // stands for a row without a hash.
  for (const auto& c : cases) {
    auto match = HXCloudFindRemoteCopy(items, c.hash, c.name, c.check);
    EXPECT_EQ(match.index, c.index) << c.name << " " << c.hash.value_or("-");
    EXPECT_EQ(match.conflict, c.conflict) << c.name << " " << c.hash.value_or("-");
  }
  // Two absent fingerprints must not count as equal: absent means unknown, and unknown content
  // proves no match.
  EXPECT_FALSE(HXCloudSameFingerprint(std::nullopt, std::nullopt));
}

TEST(SessionCommon, TheUploadAndRenameDecisions) {
  auto conflict = HXCloudError::make(Code::fileConflict);
  auto other = HXCloudError::make(Code::connection);
  // Each row feeds both decisions, but localVersion goes to the upload decision alone. The last
  // two rows differ only there: the upload turns from skip to replaceFound while the rename stays
  // renameInPlace. The third row shows that overwrite excuses a conflict but not a connection
  // error.
  struct Case {
    bool found;
    HXCloudErrorPtr error;
    bool localVersion, overwrite;
    HXCloudAfterSearch upload;
    HXCloudRenamePlan rename;
  } cases[] = {
      {true, conflict, false, true, HXCloudAfterSearch::replaceFound, HXCloudRenamePlan::sendOver},
      {true, conflict, false, false, HXCloudAfterSearch::fail, HXCloudRenamePlan::fail},
      {false, other, false, true, HXCloudAfterSearch::fail, HXCloudRenamePlan::fail},
      {false, nullptr, true, false, HXCloudAfterSearch::sendNew, HXCloudRenamePlan::sendAgain},
      {true, nullptr, true, false, HXCloudAfterSearch::skip, HXCloudRenamePlan::renameInPlace},
      {true, nullptr, false, false, HXCloudAfterSearch::replaceFound, HXCloudRenamePlan::renameInPlace},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HXCloudPlanAfterSearch(c.found, c.error, c.localVersion, c.overwrite), c.upload);
    EXPECT_EQ(HXCloudPlanRename(c.found, c.error, c.overwrite), c.rename);
  }
  auto settings = HXCloudFile::make(kHXCloudSettingsFileName, false, false);
  EXPECT_TRUE(HXCloudFirstUploadReplaces(*settings, false));
  EXPECT_EQ(HXCloudPlanUpload(*settings), HXCloudUploadPlan::sendNew);
  // A producer that returns no path and one that names a file that does not exist must both end in
  // a failed result.
  EXPECT_FALSE(HXCloudFreshPDF([] { return std::optional<std::string>(); }).ok());
  EXPECT_FALSE(HXCloudFreshPDF([] { return std::optional<std::string>("/nonexistent/fresh.pdf"); }).ok());
}

// However many files, never more than four move requests outstanding, and one report after the
// last answer, with the files whose requests succeeded.
TEST(SessionCommon, TheMoveFanOutKeepsFourInFlightAndReportsOnce) {
  // Zero files must still produce a report. With 10 files, 4 and 9 have no pair and 0, 3 and 6 are
  // answered with false, so 1, 2, 5, 7 and 8 move: 5 moved, 5 not moved.
  for (std::size_t count : {0u, 10u, 100u}) {
    std::vector<HXCloudFilePtr> files;
    std::vector<std::size_t> paired;
    for (std::size_t i = 0; i < count; ++i) {
      files.push_back(HXCloudFile::make("f" + std::to_string(i), false, false));
      if (i % 5 != 4) paired.push_back(i);  // every fifth file has no pair
    }
    std::atomic<int> inFlight{0}, most{0}, reports{0};
    std::promise<std::pair<std::size_t, std::size_t>> reported;
    HXCloudFanOutMoves(
        "com.HXCloud.TestMoveQueue", files, paired,
        [&](std::size_t index, std::function<void(bool)> done) {
          int now = ++inFlight;
          // Raises most to now unless another thread has already recorded a higher value. A failed
          // exchange reloads seen, so the comparison is made again with the fresh number.
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          // Answered later, from another thread, as a service's answer comes.
          std::thread([&inFlight, index, done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Lowered before done is called, because done may start the next request before it
            // returns. In the other order the finished request and its successor could be counted
            // together and exceed four.
            --inFlight;
            done(index % 3 != 0);
            done(true);  // a second answer for the same request counts for nothing
          }).detach();
        },
        [&](std::vector<HXCloudFilePtr> moved, std::vector<HXCloudFilePtr> notMoved) {
          // Only the first report fills the promise, since a second set_value would throw. Further
          // reports are still counted, for the check at the end.
          if (++reports == 1) reported.set_value({moved.size(), notMoved.size()});
        },
        nullptr);
    // Taking the future after the fan-out has started is fine: a value set earlier stays in the
    // promise's shared state.
    auto future = reported.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << count;
    auto [moved, notMoved] = future.get();
    std::size_t expectedMoved = 0;
    for (auto i : paired) expectedMoved += i % 3 != 0;
    EXPECT_EQ(moved, expectedMoved) << count;
    EXPECT_EQ(notMoved, count - expectedMoved) << count;
    EXPECT_LE(most.load(), 4) << count;
    // The last done(true) may still be under way when the report arrives. The pause gives a
    // surplus report time to show up before the counter is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reports.load(), 1) << count;
  }
}

TEST(SessionCommon, OnlySinglePathComponentsAreSafeNames) {
  // Refused are the empty name, the two dot entries, both kinds of slash, and control characters,
  // here a newline and 0x7f.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "line\nbreak", "\x7f"}) EXPECT_FALSE(HXCloudIsSafeRemoteName(bad)) << bad;
  // A leading dot, spaces and letters outside ASCII are no reason to refuse a name.
  for (const char* good : {"Receipt.pdf", "Ünïcode scan 2.pdf", ".skanvosettings"}) EXPECT_TRUE(HXCloudIsSafeRemoteName(good)) << good;
}

TEST(SessionCommon, TheSettingsFolderReference) {
  auto data = [](const std::string& s) { return PlistData(s.begin(), s.end()); };
  EXPECT_EQ(HXCloudSettingsFolderReference(data(R"({"uploadFolderPath":"/S"})"), "uploadFolderPath"), "/S");
  // A value of the wrong type, a top level that is no object, and text that is not JSON must all
  // give no reference rather than an exception.
  EXPECT_EQ(HXCloudSettingsFolderReference(data(R"({"uploadFolderPath":3})"), "uploadFolderPath"), std::nullopt);
  EXPECT_EQ(HXCloudSettingsFolderReference(data("[]"), "uploadFolderPath"), std::nullopt);
  EXPECT_EQ(HXCloudSettingsFolderReference(data("nope"), "uploadFolderPath"), std::nullopt);
}

namespace {

// A service session that answers nothing until told, and then (too late) once.
struct SilentSession : HXCloudSession {
  using HXCloudSession::HXCloudSession;
  HXCloudFilePtr rootFolder() const override { return HXCloudFile::make("Top", true, true); }
  // Keeps the completion uncalled, so that the test can call it after the time limit has passed.
  void isAuthorized(AuthorizedCompletion c) override { authorized = std::move(c); }
  void removeAuthorization(RemoveAuthorizationCompletion) override {}
  void loadFolders(const HXCloudFilePtr& folder) override {
    std::lock_guard lock(mutex);
    listed = folder;
  }
  void upload(const HXCloudFilePtr& file, const HXCloudFilePtr&, bool) override {
    // Answers at once: handed on as it stands.
    if (auto d = cloudSessionDelegate()) d->cloudSessionDidUploadFile(shared_from_this(), file);
  }
  void rename(const HXCloudFilePtr&, const std::string&, const HXCloudFilePtr&, bool, CreatePDFBlock) override {}
  void move(const std::vector<HXCloudFilePtr>&, const HXCloudFilePtr&, const HXCloudFilePtr&) override {}
  // Forgets the completion, as a service that gives neither content nor error would.
  void downloadSettingsFile(SettingsFileCompletion) override {}
  void answerLate() {
    if (auto d = cloudSessionDelegate()) d->cloudSessionDidLoadFolders(shared_from_this(), {}, listed);
  }
  std::mutex mutex;
  HXCloudFilePtr listed;
  AuthorizedCompletion authorized;
};

// Records callbacks as strings in order of arrival, so comparing the whole list exposes a surplus
// report as well as a missing one. The mutex is there because reports can come from another
// thread; from keeps only the sender of the latest event.
struct Heard : HXCloudSessionDelegate {
  std::mutex mutex;
  std::vector<std::string> events;
  HXCloudSessionPtr from;
  void add(const std::string& e, const HXCloudSessionPtr& s) {
    std::lock_guard lock(mutex);
    events.push_back(e);
    from = s;
  }
  void cloudSessionDidLoadFolders(const HXCloudSessionPtr& s, const std::vector<HXCloudFilePtr>&, const HXCloudFilePtr&) override {
    add("folders", s);
  }
  void cloudSessionLoadFoldersFailedWithError(const HXCloudSessionPtr& s, const HXCloudErrorPtr& e) override {
    add("foldersFailed:" + e->getErrorCode(), s);
  }
  void cloudSessionDidUploadFile(const HXCloudSessionPtr& s, const HXCloudFilePtr&) override { add("uploaded", s); }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return events;
  }
};

}  // namespace

// A service that never answers, or forgets a completion, still gives its caller one report when
// the time is up; what it says later is dropped; answers in time pass as they are, from the
// session the caller holds.
TEST(TimedSession, EveryOperationReportsExactlyOnce) {
  // Set before the session is wrapped and cleared on the last line, so the short limit does not
  // carry over to other tests in this process.
  SKConfig::setValueForKey(HXCloudTimeLimits::kOperationKey, "0.5");
  auto account = std::make_shared<HXCloudAccount>("u", "u@example.com", HXCloudService::dropbox);
  auto inner = std::make_shared<SilentSession>(account);
  // The factory hands back the same inner session, so the test can reach the very object the
  // wrapper talks to.
  auto session = HXCloudTimedSession::wrap(inner, account, [inner](const HXCloudAccountPtr&) -> Result<HXCloudSessionPtr> {
    return HXCloudSessionPtr(inner);
  });
  auto heard = std::make_shared<Heard>();
  session->setCloudSessionDelegate(heard);

  session->loadFolders(session->rootFolder());
  // The pause must outlast the limit set above, so that the failure is already recorded when the
  // late answer comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  inner->answerLate();
  EXPECT_EQ(heard->seen(), std::vector<std::string>{"foldersFailed:connection"});

  session->upload(HXCloudFile::make("a.pdf", false, false), nullptr, false);
  EXPECT_EQ(heard->seen(), (std::vector<std::string>{"foldersFailed:connection", "uploaded"}));
  // The inner session names itself as the sender, so this holds only if the wrapper puts itself in
  // its place.
  EXPECT_EQ(heard->from, session);

  std::promise<std::pair<HXCloudFilePtr, HXCloudErrorPtr>> settings;
  session->downloadSettingsFile([&](const HXCloudFilePtr& f, const HXCloudErrorPtr& e) { settings.set_value({f, e}); });
  auto future = settings.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [file, error] = future.get();
  EXPECT_EQ(file, nullptr);
  // An assertion that ends the test, because the next line dereferences the error.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCode(), Code::connection);

  std::promise<bool> authorized;
  session->isAuthorized([&](bool ok) { authorized.set_value(ok); });
  auto answer = authorized.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(answer.get());
  // Were this answer passed on, set_value would throw on a promise that already holds false.
  if (inner->authorized) inner->authorized(true);  // too late: dropped
  SKConfig::setValueForKey(HXCloudTimeLimits::kOperationKey, std::nullopt);
}
