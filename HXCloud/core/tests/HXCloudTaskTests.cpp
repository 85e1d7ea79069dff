/*
 * Runs uploads, renames, moves and manual uploads through HXCloudTask and HXCloudTaskManager, then
 * checks the answers returned at once, the calls the sessions receive and the notifications posted
 * later. A test scripts the service, starts the work and spins the main run loop until the
 * expected posts or delegate calls arrive; one test uses a fake WebDAV server instead of scripted
 * sessions. The fixture owns the temporary home, the scripted service and the manager, and undoes
 * reachability and configuration overrides afterwards. Where a test expects no further post, it
 * drains the run loop before counting, because posts arrive asynchronously.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <mutex>

#include "HXCloud/core/HXCloudTaskManager.h"
#include "HXCloud/core/HXCloudUploadStatus.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/core/HXCloudWebDAVSession.h"
#include "HXCloud/testing/HXCloudScriptedService.h"
#include "HXCloud/testing/HXCloudWebDAVFake.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/security/SKConfig.h"
#include "platform/testing/TempHome.h"

namespace {

using Outcome = HXCloudScriptedService::Outcome;
using Answer = HXCloudScriptedService::Answer;

// The id "f1" must reach the sessions as the parentId of an upload, which the three-account test
// checks.
PlistDictionary folderInfo() {
  return {{"uploadFolderId", "f1"}, {"uploadFolderName", "Scans"}, {"uploadFolderPath", "/Scans"}};
}

HXCloudAccountPtr account(const std::string& email, HXCloudService service = HXCloudService::dropbox,
                          bool autoUpload = true, bool wifiOnly = false, bool folder = true) {
  auto a = std::make_shared<HXCloudAccount>("id-" + email, email, service);
  a->setShouldAutoUpload(autoUpload);
  a->setOnlyWifiUpload(wifiOnly);
  // Left out, the account has nowhere to upload to and is answered with the missingFolder error.
  if (folder) a->setUploadFolderInfo(folderInfo());
  return a;
}

// Sets the outcome alone; version, error code and delay keep the defaults of Answer.
Answer only(Outcome outcome) {
  Answer answer;
  answer.outcome = outcome;
  return answer;
}

HXCloudDataPtr pdf() { return std::make_shared<const PlistData>(PlistData{'%', 'P', 'D', 'F'}); }

const std::string& text(const PlistValue& value) {
  static const std::string none = "<none>";
  return value.asString() ? *value.asString() : none;
}

// Collects every "HXCloudUploadStatusNotification" posted while it lives.
class Posts {
 public:
  Posts()
      : observation_(NSNotificationCenter::defaultCenter(), HXCloudUploadStatusNotification, nullptr,
                     [this](const NSNotification& note) {
                       // The lock lets a post arrive on another thread while the test reads;
                       // whether it came on the main thread is recorded, not assumed.
                       std::lock_guard lock(mutex_);
                       posts_.push_back(note.userInfo);
                       // Pushed together with the userInfo, so onMain()[i] describes all()[i].
                       onMain_.push_back(DispatchQueue::isMainThread());
                     }) {}
  // Returns a copy made under the lock, so a caller can walk it while more posts arrive. Two calls
  // may therefore return different counts.
  std::vector<PlistDictionary> all() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  std::vector<bool> onMain() const {
    std::lock_guard lock(mutex_);
    return onMain_;
  }
  // Runs the main loop instead of sleeping, because the posts are delivered on the main queue and
  // a blocked main thread would never see them. It stops as soon as the count is reached, so a
  // test that wants exactly that many must drain and count again.
  bool waitFor(std::size_t count, double seconds = 10) {
    return MainRunLoop::runUntil([&] { return all().size() >= count; }, seconds);
  }
  // The answers of the first upload/rename post.
  PlistArray responses(std::size_t index = 0) const {
    // The local copy keeps the dictionaries alive until the array has been copied out of them.
    // at() throws when the index has not been posted yet or the post has no upload status, as with
    // a move, so wait for the post first.
    auto posts = all();
    return *posts.at(index).at(kHXUploadStatusKey).asDictionary()->at(kHXUploadStatusResponseKey).asArray();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<PlistDictionary> posts_;
  std::vector<bool> onMain_;
  // Declared last, so it is registered after the mutex and vectors exist and is ended before they
  // are destroyed; its block uses all three.
  NotificationObservation observation_;
};

// Reads the task back each time it is told, as a delegate showing progress would: the number of
// answers in the task's record at that moment.
class ReadingDelegate : public HXCloudTaskDelegate {
 public:
  void taskDidFinish(const HXCloudTaskPtr& task) override {
    // Reads the task before taking the mutex, so the lock is not held during a call into the task.
    auto info = task->fileUploadStatusInfo();
    auto list = info.find(kHXUploadStatusResponseKey);
    // A record without a list counts as 0, which is also what the last call of a run is expected
    // to see.
    std::size_t answers = list != info.end() && list->second.asArray() ? list->second.asArray()->size() : 0;
    std::lock_guard lock(mutex_);
    seen_.push_back(answers);
  }
  std::vector<std::size_t> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::size_t> seen_;
};

// Members are built in order and destroyed in reverse, so the temporary home exists before the
// service and the manager and outlives both.
class TaskTest : public ::testing::Test {
 protected:
  // Fixes the network to Wi-Fi, so eligibility does not depend on the machine that runs the tests.
  void SetUp() override { SKReachability::setStatusForTesting(ReachabilityStatus::reachableViaWiFi); }
  void TearDown() override {
    SKReachability::setStatusForTesting(std::nullopt);
    // Lets blocks still queued by this test run now, while the fixture's members are alive, rather
    // than during the next test.
    MainRunLoop::drainUntilIdle(1);
  }
  // Sets a configuration value for this test.
  void setConfig(const char* key, const char* value) {
    SKConfig::setValueForKey(key, std::string(value));
    // Remembered so that the destructor can clear the override even when an ASSERT leaves the test
    // early. Only the pointer is kept, so the key must outlive the fixture, as a string literal
    // does.
    keys_.push_back(key);
  }
  ~TaskTest() override {
    for (auto* k : keys_) SKConfig::setValueForKey(k, std::nullopt);
  }
  TempHome home_;
  HXCloudScriptedService service_;
  std::shared_ptr<HXCloudTaskManager> manager_ = HXCloudTaskManager::make();
  std::vector<const char*> keys_;
};

}  // namespace

// The network counts only for accounts limited to Wi-Fi: {true, false, notReachable} is eligible
// with no network at all, while {true, true, notReachable} is not. With automatic upload off, even
// Wi-Fi does not help.
TEST_F(TaskTest, EligibilityTable) {
  struct Case { bool autoUpload; bool wifiOnly; ReachabilityStatus network; bool eligible; } cases[] = {
      {false, false, ReachabilityStatus::reachableViaWiFi, false},
      {true, false, ReachabilityStatus::reachableViaWWAN, true},
      {true, false, ReachabilityStatus::notReachable, true},
      {true, true, ReachabilityStatus::reachableViaWiFi, true},
      {true, true, ReachabilityStatus::reachableViaWWAN, false},
      {true, true, ReachabilityStatus::notReachable, false},
  };
  for (auto c : cases) {
    SKReachability::setStatusForTesting(c.network);
    auto a = account("a@x.org", HXCloudService::box, c.autoUpload, c.wifiOnly);
    EXPECT_EQ(HXCloudTask::isEligible(*a), c.eligible) << c.autoUpload << c.wifiOnly << static_cast<int>(c.network);
    // Not eligible: no entry, no job.
    auto answer = manager_->upload("Doc.pdf", URL::fileURLWithPath("/nonexistent"), std::nullopt, false, "doc",
                                   std::vector<HXCloudAccountPtr>{a}, false);
    // The file does not exist, so an eligible account gets its one entry and still no session is
    // called, as the check after the loop shows.
    EXPECT_EQ(answer.size(), c.eligible ? 1u : 0u);
  }
  EXPECT_TRUE(service_.calls().empty());
}

// Errors known before any session is needed come back in the return value alone, without a
// notification. The answers follow the order of the accounts, so answer[0] belongs to noFolder and
// answer[1] to fine.
TEST_F(TaskTest, ImmediateAnswersWithoutWork) {
  Posts posts;
  auto noFolder = account("nofolder@x.org", HXCloudService::box, true, false, false);
  auto fine = account("fine@x.org");
  auto task = HXCloudTask::make();
  auto answer = task->upload("Doc.pdf", nullptr, std::nullopt, false, "doc",
                             std::vector<HXCloudAccountPtr>{noFolder, fine}, false);
  ASSERT_EQ(answer.size(), 2u);
  // This account lacks a folder and the upload lacks data as well; the missing folder is the error
  // reported.
  EXPECT_EQ(answer[0], PlistValue(HXCloudTask::getErrorStatus(*noFolder, HXCloudError::ErrorCode::missingFolder)));
  EXPECT_EQ(text(answer[1]["error"]), "file_upload");
  EXPECT_EQ(answer[1]["needsRenameUpdate"], PlistValue(false));
  // The flag depends on the error code: false in the failed upload above, true for renameFailed.
  EXPECT_EQ(HXCloudTask::getErrorStatus(*fine, HXCloudError::ErrorCode::renameFailed).at("needsRenameUpdate"),
            PlistValue(true));
  // A rename without a stored list.
  auto renamed = HXCloudTask::make()->rename("New.pdf", std::nullopt, false, nullptr, "doc",
                                             std::vector<HXCloudAccountPtr>{fine});
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(text(renamed[0]["error"]), "file_upload");
  // An empty account list: nothing at all.
  EXPECT_TRUE(HXCloudTask::make()->upload("D.pdf", pdf(), std::nullopt, false, "doc", std::vector<HXCloudAccountPtr>{}, false).empty());
  // Gives a wrongly queued post the time to arrive before the test claims there was none.
  MainRunLoop::drainUntilIdle(0.5);
  EXPECT_TRUE(posts.all().empty());
  EXPECT_TRUE(service_.calls().empty());
}

// The accounts are passed as slow, fast, mid, but their delays of 0.4, 0.0 and 0.2 seconds make
// them answer as fast, mid, slow. The single post must use the order of arrival.
TEST_F(TaskTest, ThreeAccountsPostOnceOnTheMainQueueInArrivalOrder) {
  Posts posts;
  service_.setAnswerForAccount("slow@x.org", {Outcome::succeed, {}, "v-slow", 0.4});
  service_.setAnswerForAccount("fast@x.org", {Outcome::succeed, {}, "v-fast", 0.0});
  service_.setAnswerForAccount("mid@x.org", {Outcome::fail, HXCloudError::ErrorCode::storageQuotaReached, {}, 0.2});
  // The stored list: an entry of this account (with a key of the app's own) and one for the same
  // e-mail on another service, which must stay untouched.
  PlistArray stored{PlistDictionary{{"accountId", "slow@x.org"}, {"accountType", "dropbox"}, {"appKey", "kept"},
                                    {"version", "old"}, {"documentId", "Old.pdf"}},
                    PlistDictionary{{"accountId", "fast@x.org"}, {"accountType", "box"}, {"documentId", "Other.pdf"}}};
  // The final true asks for the hash comparison, which needs real contents to fingerprint; that is
  // why a file from the source tree is used.
  auto answer = manager_->upload("Letter 2.pdf", URL::fileURLWithPath(SKANVO_SOURCE_DIR "/README.md"), stored, false,
                                 URL::fileURLWithPath("/docs/Letter 2.skanvo"),
                                 std::vector<HXCloudAccountPtr>{account("slow@x.org"), account("fast@x.org"),
                                                                account("mid@x.org", HXCloudService::googleDrive)},
                                 true);
  ASSERT_EQ(answer.size(), 3u);
  // The returned list is only a snapshot taken at the start; the final results come with the post.
  for (const auto& entry : answer) EXPECT_EQ(text(entry["status"]), "pending");

  ASSERT_TRUE(posts.waitFor(1));
  // Longer than the slowest scripted delay of 0.4 seconds, so one post per account instead of one
  // per run would show up here.
  MainRunLoop::drainUntilIdle(0.6);
  ASSERT_EQ(posts.all().size(), 1u);
  EXPECT_TRUE(posts.onMain()[0]);
  auto responses = posts.responses();
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(text(responses[0]["accountId"]), "fast@x.org");
  EXPECT_EQ(text(responses[1]["accountId"]), "mid@x.org");
  EXPECT_EQ(text(responses[2]["accountId"]), "slow@x.org");
  // Not the box entry of the same e-mail.
  EXPECT_EQ(text(responses[0]["documentId"]), "Letter 2.pdf");
  EXPECT_EQ(text(responses[1]["status"]), "error");
  EXPECT_EQ(text(responses[1]["error"]), "storage_quota_reached");
  // A failed upload stays marked as needing an update, next to its error.
  EXPECT_EQ(responses[1]["needsUpdate"], PlistValue(true));
  EXPECT_EQ(text(responses[2]["status"]), "successful");
  // The answer is merged into the stored entry: "appKey" survives while "version" goes from "old"
  // to "v-slow".
  EXPECT_EQ(text(responses[2]["appKey"]), "kept");
  EXPECT_EQ(text(responses[2]["version"]), "v-slow");
  EXPECT_EQ(text(responses[2]["error"]), "");
  auto record = *posts.all()[0].at(kHXUploadStatusKey).asDictionary();
  // The identifier comes back as the URL value that was passed in, not as a string made from it.
  EXPECT_EQ(record.at(kHXUploadStatusFileIdentifierKey), PlistValue(URL::fileURLWithPath("/docs/Letter 2.skanvo")));

  // The sessions saw the remote name, the fingerprint in each service's form and the stored status.
  auto uploads = service_.callsOf("upload");
  ASSERT_EQ(uploads.size(), 3u);
  for (const auto& call : uploads) {
    EXPECT_EQ(call.fileName, "Letter 2.pdf");
    EXPECT_EQ(call.parentId, "f1");
    ASSERT_TRUE(call.localVersion);
    // The length follows the service: 64 characters for the two Dropbox accounts, 32 for the
    // Google Drive one.
    EXPECT_EQ(call.localVersion->size(), call.accountType == "dropbox" ? 64u : 32u);
    EXPECT_EQ(call.fileUploadStatus.has_value(), call.accountEmail == "slow@x.org");
  }
  // The manager may drop a finished task a little after its post, so this is waited for rather
  // than checked at once.
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return manager_->pendingTasks().empty(); }, 5));
}

// Answers are not merged by account: listing one account twice means two session calls and two
// entries in the same post.
TEST_F(TaskTest, SameAccountTwiceGivesTwoAnswers) {
  Posts posts;
  auto a = account("a@x.org");
  PlistArray stored{PlistDictionary{{"accountId", "a@x.org"}, {"accountType", "dropbox"}, {"version", "old"}}};
  // The test lets go of the task at the end of this statement and still expects its post, so the
  // running work has to keep the task alive.
  auto answer = HXCloudTask::make()->upload("D.pdf", pdf(), stored, false, "doc",
                                            std::vector<HXCloudAccountPtr>{a, a}, false);
  EXPECT_EQ(answer.size(), 2u);
  ASSERT_TRUE(posts.waitFor(1));
  auto responses = posts.responses();
  ASSERT_EQ(responses.size(), 2u);
  // The session reported no version: the recorded one stays.
  EXPECT_EQ(text(responses[0]["version"]), "old");
  EXPECT_EQ(service_.callsOf("upload").size(), 2u);
  // Without the hash comparison no fingerprint is sent.
  EXPECT_FALSE(service_.callsOf("upload")[0].localVersion);
}

// A session that cannot be made is a result and gets posted; an account that yields no result at
// all is left out, and a run with no results posts nothing.
TEST_F(TaskTest, NoSessionRecordsAuthenticationAndARunOfNoAnswersPostsNothing) {
  Posts posts;
  service_.failSessionsForAccount("gone@x.org");
  HXCloudTask::make()->upload("D.pdf", pdf(), std::nullopt, false, "doc",
                              std::vector<HXCloudAccountPtr>{account("gone@x.org")}, false);
  ASSERT_TRUE(posts.waitFor(1));
  auto responses = posts.responses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(text(responses[0]["error"]), "authentication");

  // A rename whose account has no stored entry with a "documentId" ends without an answer.
  PlistArray stored{PlistDictionary{{"accountId", "b@x.org"}, {"accountType", "dropbox"}}};
  auto task = HXCloudTask::make();
  task->rename("New.pdf", stored, false, nullptr, "doc", std::vector<HXCloudAccountPtr>{account("b@x.org")});
  // No post will come, so the end of the run is read from the count of open group entries instead.
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return task->dispatchGroupCount() == 0; }, 5));
  MainRunLoop::drainUntilIdle(0.3);
  // The one post is that of the failed session above; the rename added none.
  EXPECT_EQ(posts.all().size(), 1u);
  EXPECT_TRUE(service_.callsOf("rename").empty());
}

// The delegate calls back into the task from its own callback, which would deadlock if the task
// notified it while holding up its readers.
TEST_F(TaskTest, DelegateMayReadTheTaskWhenToldOfAnAnswer) {
  Posts posts;
  // One answer from a session, one recorded without a session: both ways of recording.
  service_.failSessionsForAccount("gone@x.org");
  auto delegate = std::make_shared<ReadingDelegate>();
  auto task = HXCloudTask::make();
  task->setCloudTaskDelegate(delegate);
  task->upload("D.pdf", pdf(), std::nullopt, false, "doc",
               std::vector<HXCloudAccountPtr>{account("a@x.org"), account("gone@x.org")}, false);

  // Two accounts give two calls, and the end of the run gives the third.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return delegate->seen().size() >= 3; }, 10))
      << "a delegate reading the task must not wait for the task's own barrier";
  MainRunLoop::drainUntilIdle(0.3);
  auto seen = delegate->seen();
  ASSERT_EQ(seen.size(), 3u) << "one call per answer, one when the run has ended";
  // At least one and not exactly one, since the other account's answer may already be recorded
  // when the delegate reads.
  EXPECT_GE(seen[0], 1u) << "told after its answer was recorded";
  EXPECT_GE(seen[1], 1u);
  EXPECT_EQ(seen[2], 0u) << "the run's last call follows its post, which empties the record";
  ASSERT_EQ(posts.all().size(), 1u);
  EXPECT_EQ(posts.responses().size(), 2u);
}

// Four uploads hold all the slots until the limit of 0.5 seconds ends them with a connection
// error; only then can the fifth start. The late answers of the first four must change nothing.
TEST_F(TaskTest, HungUploadsTimeOutFreeTheirSlotsAndLateAnswersAreIgnored) {
  setConfig("cloud.uploadTimeoutSeconds", "0.5");
  SKConfig::reload();
  Posts posts;
  Answer hung;
  // A held call stays unanswered until releaseHeld(), so within this test only the time limit can
  // end it.
  hung.outcome = Outcome::hold;
  std::vector<HXCloudAccountPtr> hungAccounts;
  for (int i = 0; i < 4; ++i) {
    std::string email = "hung" + std::to_string(i) + "@x.org";
    service_.setAnswerForAccount(email, hung);
    hungAccounts.push_back(account(email));
  }
  HXCloudTask::make()->upload("A.pdf", pdf(), std::nullopt, false, "first", hungAccounts, false);
  // Waits until all four sessions were called, so the fifth upload cannot get a slot ahead of one
  // of them.
  ASSERT_TRUE(service_.waitForCalls(4, 5));
  // All four slots are taken: a fifth upload waits.
  HXCloudTask::make()->upload("B.pdf", pdf(), std::nullopt, false, "second",
                              std::vector<HXCloudAccountPtr>{account("free@x.org")}, false);
  // The condition is never true, so this simply runs the loop for 0.2 seconds. That is below the
  // limit of 0.5 seconds, so the slots should still be taken when the calls are counted.
  MainRunLoop::runUntil([] { return false; }, 0.2);
  EXPECT_EQ(service_.callsOf("upload").size(), 4u);

  ASSERT_TRUE(posts.waitFor(2));
  auto all = posts.all();
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto record = *all[i].at(kHXUploadStatusKey).asDictionary();
    auto responses = *record.at(kHXUploadStatusResponseKey).asArray();
    // The two runs may post in either order, so each post is recognised by its file identifier.
    if (text(record.at(kHXUploadStatusFileIdentifierKey)) == "first") {
      ASSERT_EQ(responses.size(), 4u);
      for (const auto& r : responses) EXPECT_EQ(text(r["error"]), "connection");
    } else {
      ASSERT_EQ(responses.size(), 1u);
      EXPECT_EQ(text(responses[0]["status"]), "successful");
    }
  }
  // The hung sessions answer at last: nothing more is recorded or posted.
  service_.releaseHeld();
  MainRunLoop::runUntil([&] { return service_.answered() == 5; }, 5);
  MainRunLoop::drainUntilIdle(0.3);
  EXPECT_EQ(posts.all().size(), 2u);
  // The fifth upload ran while the four sessions had still not answered: the time limit, not the
  // sessions, freed the slots.
  EXPECT_EQ(service_.maxOutstanding(), 5);
  SKConfig::reload();
}

// OneNote does not take part in renames, so its account is answered with an error and no session
// call, and the run can finish. The Dropbox account is renamed through its session.
TEST_F(TaskTest, RenameRecordsTheSessionAnswerAndNeverWaitsForServicesThatIgnoreRenames) {
  Posts posts;
  PlistArray stored{PlistDictionary{{"accountId", "a@x.org"}, {"accountType", "dropbox"}, {"documentId", "Old.pdf"},
                                    {"version", "v1"}},
                    PlistDictionary{{"accountId", "n@x.org"}, {"accountType", "one_note"}, {"documentId", "Old.pdf"}}};
  auto answer = manager_->rename("New.pdf", stored, true, "doc",
                                 std::vector<HXCloudAccountPtr>{account("a@x.org"), account("n@x.org", HXCloudService::oneNote)},
                                 [] { return std::optional<std::string>(); });
  ASSERT_EQ(answer.size(), 2u);
  // The flag is set while the rename is still pending, so an interrupted rename remains marked as
  // unfinished.
  EXPECT_EQ(answer[0]["needsRenameUpdate"], PlistValue(true));
  ASSERT_TRUE(posts.waitFor(1));
  auto responses = posts.responses();
  ASSERT_EQ(responses.size(), 2u);
  // Checked by service, because the entries are in order of arrival and not of the accounts.
  for (const auto& r : responses) {
    if (text(r["accountType"]) == "dropbox") {
      EXPECT_EQ(text(r["documentId"]), "New.pdf");
      // A rename leaves the contents alone, and the recorded version stays with the entry.
      EXPECT_EQ(text(r["version"]), "v1");
      EXPECT_EQ(text(r["status"]), "successful");
    } else {
      EXPECT_EQ(text(r["status"]), "error");
      EXPECT_EQ(text(r["error"]), "file_upload");
    }
  }
  auto renames = service_.callsOf("rename");
  ASSERT_EQ(renames.size(), 1u);
  // The session is addressed with the old name from the stored "documentId"; the new name enters
  // the record with the answer.
  EXPECT_EQ(renames[0].fileName, "Old.pdf");
  EXPECT_TRUE(renames[0].overwriteExistingFile);
}

// A WebDAV copy is renamed and moved on the server itself (MOVE), so no copy is left behind
// under the old name or in the old folder.
TEST_F(TaskTest, WebDAVCopiesAreRenamedAndMovedOnTheServer) {
  // The user and password must match those of the account below, since this test goes through a
  // real WebDAV session.
  HXCloudWebDAVFake server("/dav/", "joe", "pw");
  server.addCollection("/dav/Scans/");
  server.addCollection("/dav/Old/");
  server.addFile("/dav/Scans/Old.pdf", "%PDF");
  auto dav = std::make_shared<HXCloudWebDAVAccount>("joe", server.url("/dav/"), "");
  dav->setShouldAutoUpload(true);
  dav->setOnlyWifiUpload(false);
  // For WebDAV the folder id is the path of the collection on the server, so it must match the
  // collection added above.
  dav->setUploadFolderInfo(PlistDictionary{{"uploadFolderId", "/dav/Scans/"}, {"uploadFolderName", "Scans"},
                                           {"uploadFolderPath", "/Scans"}});
  // The password is stored separately from the account object, and must be there before the rename
  // opens a session.
  ASSERT_TRUE(HXCloudWebDAVSession::storePassword(*dav, "pw"));
  Posts posts;
  // Takes e-mail and type from the account itself, so that the entry is sure to match it.
  PlistArray stored{PlistDictionary{{"accountId", dav->email()}, {"accountType", dav->accountType()},
                                    {"documentId", "Old.pdf"}, {"status", "successful"}}};
  auto answer = manager_->rename("New.pdf", stored, false, "doc", std::vector<HXCloudAccountPtr>{dav},
                                 [] { return std::optional<std::string>(); });
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(text(answer[0]["status"]), "pending");
  ASSERT_TRUE(posts.waitFor(1));
  auto renamed = posts.responses().at(0);
  EXPECT_EQ(text(renamed["status"]), "successful");
  EXPECT_EQ(text(renamed["documentId"]), "New.pdf");
  EXPECT_EQ(server.file("/dav/Scans/New.pdf"), std::optional<std::string>("%PDF"));
  EXPECT_FALSE(server.file("/dav/Scans/Old.pdf"));

  auto copy = HXCloudFile::make("New.pdf", false, false);
  // The move starts from the record that the rename posted, so it looks for "New.pdf" and also
  // proves that record usable.
  copy->setFileUploadStatus(*renamed.asDictionary());
  copy->setFileIdentifier("doc");
  auto from = HXCloudFile::make("Scans", true, false);
  from->setId(std::string("/dav/Scans/"));
  auto to = HXCloudFile::make("Old", true, false);
  to->setId(std::string("/dav/Old/"));
  auto entries = manager_->move({copy}, from, to, dav);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(posts.waitFor(2));
  // Posts accumulate: index 0 is the rename, index 1 the move, which is stored under its own key.
  auto moves = *posts.all().at(1).at(kHXMoveStatusKey).asArray();
  ASSERT_EQ(moves.size(), 1u);
  auto moved = *moves[0]["uploadStatusResponse"].asDictionary();
  EXPECT_EQ(text(moved.at("status")), "successful");
  EXPECT_EQ(text(moved.at("documentId")), "New.pdf");
  EXPECT_EQ(server.file("/dav/Old/New.pdf"), std::optional<std::string>("%PDF"));
  EXPECT_FALSE(server.file("/dav/Scans/New.pdf"));
}

// Each file takes a different path: one has a stored record and is moved, one was never uploaded
// and gets an upload run of its own, and one has a record but no identifier to report it under.
TEST_F(TaskTest, MoveEntriesResultsAndSeparateUploads) {
  Posts posts;
  auto a = account("a@x.org");
  auto withStatus = HXCloudFile::make("One.pdf", false, false);
  withStatus->setFileUploadStatus(PlistDictionary{{"accountId", "a@x.org"}, {"accountType", "dropbox"},
                                                  {"documentId", "One.pdf"}, {"appKey", 7}});
  withStatus->setFileIdentifier("one");
  auto neverUploaded = HXCloudFile::make("Two.pdf", false, false);
  neverUploaded->setFileIdentifier("two");
  neverUploaded->setFileData(PlistData{'%', 'P'});
  auto anonymous = HXCloudFile::make("Three.pdf", false, false);
  anonymous->setFileUploadStatus(PlistDictionary{{"documentId", "Three.pdf"}});

  service_.setDefaultAnswer(only(Outcome::fail));  // nothing moved
  auto entries = manager_->move({withStatus, neverUploaded, anonymous}, nullptr, HXCloudFile::make("Dest", true, false), a);
  // Only the file that has both a record and an identifier gets a pending entry at once.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["fileIdentifier"], PlistValue("one"));
  auto pending = *entries[0]["uploadStatus"].asDictionary();
  EXPECT_EQ(text(pending.at("status")), "pending");
  EXPECT_EQ(pending.at("appKey"), PlistValue(7));

  ASSERT_TRUE(posts.waitFor(2));
  std::optional<PlistArray> moveStatus;
  std::optional<PlistDictionary> separate;
  for (const auto& post : posts.all()) {
    // The move and the separate upload finish independently, so their posts are told apart by key,
    // not by position.
    if (post.count(kHXMoveStatusKey)) moveStatus = *post.at(kHXMoveStatusKey).asArray();
    else separate = *post.at(kHXUploadStatusKey).asDictionary();
  }
  ASSERT_TRUE(moveStatus);
  ASSERT_EQ(moveStatus->size(), 2u);  // the anonymous record has no entry
  auto first = *(*moveStatus)[0]["uploadStatusResponse"].asDictionary();
  EXPECT_EQ(text(first.at("status")), "error");
  EXPECT_EQ(text(first.at("error")), "file_upload");
  // The app's own key survives a failed move too, as the error is merged into the existing record.
  EXPECT_EQ(first.at("appKey"), PlistValue(7));
  ASSERT_TRUE(separate);
  EXPECT_EQ(separate->at(kHXUploadStatusFileIdentifierKey), PlistValue("two"));
  EXPECT_EQ(separate->at(kHXUploadStatusResponseKey).asArray()->size(), 1u);

  // Ineligible account: an empty answer; no session: one authentication error status.
  EXPECT_TRUE(manager_->move({withStatus}, nullptr, nullptr, account("off@x.org", HXCloudService::box, false)).empty());
  service_.failSessionsForAccount("nosession@x.org");
  auto failed = manager_->move({withStatus}, nullptr, nullptr, account("nosession@x.org"));
  ASSERT_EQ(failed.size(), 1u);
  // Here the error status is the list element itself, not wrapped in an entry with
  // "fileIdentifier" and "uploadStatus".
  EXPECT_EQ(text(failed[0]["error"]), "authentication");
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return manager_->pendingTasks().empty(); }, 5));
}

TEST_F(TaskTest, HungMoveReportsEveryFileNotMovedWithConnection) {
  setConfig("cloud.operationTimeoutSeconds", "0.3");
  SKConfig::reload();
  Posts posts;
  // The session gives no answer, so the time limit of 0.3 seconds is what ends the move.
  service_.setDefaultAnswer(only(Outcome::never));
  auto file = HXCloudFile::make("One.pdf", false, false);
  // The record names no account, yet the file is still reported because it has an identifier.
  file->setFileUploadStatus(PlistDictionary{{"documentId", "One.pdf"}});
  file->setFileIdentifier("one");
  manager_->move({file}, nullptr, HXCloudFile::make("Dest", true, false), account("a@x.org"));
  ASSERT_TRUE(posts.waitFor(1));
  auto entries = *posts.all()[0].at(kHXMoveStatusKey).asArray();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(text((*entries[0]["uploadStatusResponse"].asDictionary()).at("error")), "connection");
  SKConfig::reload();
}

namespace {

// Serves as both session and progress delegate. The lock guards the lists and the byte sum, as
// callbacks need not come on the test's thread.
class CallerDelegate : public HXCloudSessionDelegate, public HXCloudProgressDelegate {
 public:
  void cloudSessionDidUploadFile(const HXCloudSessionPtr&, const HXCloudFilePtr& file) override {
    std::lock_guard lock(mutex);
    uploaded.push_back(file->name());
  }
  void cloudSessionUploadFailedForFile(const HXCloudSessionPtr&, const HXCloudFilePtr& file,
                                       const HXCloudErrorPtr& error) override {
    std::lock_guard lock(mutex);
    failed.push_back(file->name() + ":" + error->getErrorCode());
  }
  void cloudSessionCurrentUploadedBytes(const HXCloudSessionPtr&, std::int64_t bytes, std::int64_t) override {
    std::lock_guard lock(mutex);
    // Adds up the bytes of all calls and files; for the two uploads below the sum must be 10 + 30
    // = 40.
    progress += bytes;
  }
  std::size_t answers() {
    std::lock_guard lock(mutex);
    return uploaded.size() + failed.size();
  }
  std::mutex mutex;
  std::vector<std::string> uploaded, failed;
  std::int64_t progress = 0;
};

}  // namespace

// A manual upload ignores the automatic upload setting, which is off for this account, and reports
// to the caller's delegates without any notification.
TEST_F(TaskTest, ManualUploadGoesStraightToTheCallersDelegates) {
  Posts posts;
  auto folder = HXCloudFile::make("Dest", true, false);
  auto makeFile = [&](const char* name, std::size_t size, bool withFolder) {
    auto f = HXCloudFile::make(name, false, false);
    f->setFileData(PlistData(size, 'x'));
    if (withFolder) f->setUploadFolder(folder);
    return f;
  };
  auto caller = std::make_shared<CallerDelegate>();
  auto files = std::vector<HXCloudFilePtr>{makeFile("a.pdf", 10, true), makeFile("b.pdf", 20, false), makeFile("c.pdf", 30, true)};
  // The return value is the number of bytes to upload. b.pdf has no upload folder and is skipped,
  // so its 20 bytes are missing: 10 + 30 = 40, with two answers and two session calls.
  EXPECT_EQ(manager_->manualUpload(files, false, account("m@x.org", HXCloudService::box, false), caller, caller), 40);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return caller->answers() == 2; }, 5));
  EXPECT_EQ(caller->progress, 40);
  EXPECT_EQ(service_.callsOf("upload").size(), 2u);
  EXPECT_EQ(files[0]->localVersion()->size(), 40u);  // SHA-1 for Box, always set
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return manager_->pendingTasks().empty(); }, 5));
  MainRunLoop::drainUntilIdle(0.2);
  EXPECT_TRUE(posts.all().empty());
}
