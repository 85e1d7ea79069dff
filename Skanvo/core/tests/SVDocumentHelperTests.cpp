/*
 * Queues changes to a helper's upload statuses, kept per file name and then per account key, and
 * checks how they are summarised, merged, removed, renamed and saved. A change takes effect on the
 * status queue after the call has returned, so a test drains that queue or spins the main run loop
 * until a completion fires before it reads. The fixture's accounts stand for the enabled ones, and
 * a summary takes in just their entries. The last test uses the same helper to close one document
 * twice and checks the order of the results.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/TempHome.h"

namespace {

// Leaves the error key out when no error is given, so "error without code" is an entry whose
// status is "error" with no error key at all. The documentId is derived from the account id, which
// lets the merge test recognise a value kept from an older entry.
PlistDictionary status(const std::string& id, const std::string& type, const std::string& state,
                       const std::string& error = "") {
  PlistDictionary d{{"accountId", id}, {"accountType", type}, {"status", state}, {"documentId", "doc-" + id}};
  if (!error.empty()) d["error"] = error;
  return d;
}

class SVDocumentHelperTest : public ::testing::Test {
 protected:
  // Declared before the helper so that it is built first and destroyed last: the helper's saved
  // records live in the defaults under this home.
  TempHome home;
  std::shared_ptr<SVDocumentHelper> helper = std::make_shared<SVDocumentHelper>();
  std::vector<HXCloudAccountPtr> accounts{std::make_shared<HXCloudAccount>("ua", "a@x.org", HXCloudService::dropbox),
                                          std::make_shared<HXCloudAccount>("ub", "b@x.org", HXCloudService::box),
                                          std::make_shared<HXCloudAccount>("uc", "c@x.org", HXCloudService::googleDrive)};

  // Sets the statuses and waits until the change has run.
  void set(const std::string& file, PlistArray statuses) {
    helper->setUploadStatusForFilenameUploadStatusCompletionHandler(file, statuses, nullptr);
    // The queue runs its blocks in order, so once this empty block has run, the change queued
    // before it has run too.
    helper->uploadStatusQueue()->sync([] {});
  }
  // Waits for queued blocks while the helper, the accounts and the home still exist, since members
  // are destroyed after this body.
  ~SVDocumentHelperTest() override { helper->uploadStatusQueue()->sync([] {}); }
};

}  // namespace

// Code 0 stands for no status of an enabled account, 1 for successful, 2 for pending, 4 for an
// authentication or missing-folder error and 5 for other errors. The result is not a plain
// maximum: a quota error in b replaces an authentication error in a, so the code goes from 4 to 5.
// Where two errors share a code, as authentication and missing folder do, errorAccount shows which
// one won.
TEST_F(SVDocumentHelperTest, SummaryCodes) {
  struct Case {
    const char* name;
    PlistArray statuses;
    int code;
    std::string errorAccount;  // whose status is the error info ("" for none)
  } cases[] = {
      {"nothing enabled", {status("z@x.org", "dropbox", "error", "authentication")}, 0, ""},
      {"successful", {status("a@x.org", "dropbox", "successful")}, 1, ""},
      // Accounts are visited in account-key order: a… before b….
      {"success then pending", {status("a@x.org", "dropbox", "successful"), status("b@x.org", "box", "pending")}, 2, ""},
      {"pending then success", {status("a@x.org", "dropbox", "pending"), status("b@x.org", "box", "successful")}, 2, ""},
      {"auth beats folder", {status("a@x.org", "dropbox", "error", "missing_folder"), status("b@x.org", "box", "error", "authentication")}, 4, "b@x.org"},
      {"auth kept over folder", {status("a@x.org", "dropbox", "error", "authentication"), status("b@x.org", "box", "error", "missing_folder")}, 4, "a@x.org"},
      {"error before pending", {status("a@x.org", "dropbox", "error", "file_upload"), status("b@x.org", "box", "pending")}, 5, "a@x.org"},
      {"upload below folder", {status("a@x.org", "dropbox", "error", "missing_folder"), status("b@x.org", "box", "error", "file_upload")}, 4, "a@x.org"},
      {"conflict below upload", {status("a@x.org", "dropbox", "error", "file_upload"), status("b@x.org", "box", "error", "file_conflict")}, 5, "a@x.org"},
      {"quota always replaces", {status("a@x.org", "dropbox", "error", "authentication"), status("b@x.org", "box", "error", "storage_quota_reached")}, 5, "b@x.org"},
      {"unknown code replaces", {status("a@x.org", "dropbox", "error", "authentication"), status("b@x.org", "box", "error", "connection")}, 5, "b@x.org"},
      {"error without code", {status("a@x.org", "dropbox", "error")}, 5, "a@x.org"},
      {"empty error on success", {status("a@x.org", "dropbox", "successful", "")}, 1, ""},
      {"success after error", {status("a@x.org", "dropbox", "error", "file_conflict"), status("b@x.org", "box", "successful")}, 5, "a@x.org"},
  };
  int n = 0;
  for (auto& c : cases) {
    // Each case gets its own file name because setting merges by account: under a shared name, b's
    // entry from one case would still count in the next case that sets just a.
    std::string file = "doc" + std::to_string(n++) + ".skanvo";
    set(file, c.statuses);
    EXPECT_EQ(helper->uploadStatusForEnabledAccountsForFileName(accounts, file), c.code) << c.name;
    auto summary = helper->uploadStatusWithErrorInfoForEnabledAccountsForFileName(accounts, file);
    // A summary exists even for "nothing enabled", because the file does have a record. Its code
    // is then 0.
    ASSERT_TRUE(summary) << c.name;
    auto error = helper->uploadStatusErrorForEnabledAccountsForFileName(accounts, file);
    if (c.errorAccount.empty()) {
      EXPECT_FALSE(error) << c.name;
      EXPECT_FALSE(summary->count("errorInfo")) << c.name;
    } else {
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(*(*error)["accountId"].asString(), c.errorAccount) << c.name;
    }
  }
  // A file without any record has no summary. The bare code is 0 here as well, so just the
  // optional tells an unknown file from one without enabled accounts.
  EXPECT_FALSE(helper->uploadStatusWithErrorInfoForEnabledAccountsForFileName(accounts, "none.skanvo"));
  EXPECT_EQ(helper->uploadStatusForEnabledAccountsForFileName(accounts, "none.skanvo"), 0);
}

TEST_F(SVDocumentHelperTest, SetMergesAndReadsByFileNameURLOrPath) {
  set("Scan.skanvo", {status("a@x.org", "dropbox", "pending")});
  // Has no documentId, so finding the old one afterwards proves that the entries were merged key
  // by key and not replaced.
  PlistDictionary update{{"accountId", "a@x.org"}, {"accountType", "dropbox"}, {"status", "successful"}, {"version", 2}};
  set("Scan.skanvo", {update});
  auto entry = helper->uploadStatusInfoForFileNameCloudAccount("Scan.skanvo", *accounts[0]);
  ASSERT_TRUE(entry);
  EXPECT_EQ(*(*entry)["status"].asString(), "successful");
  EXPECT_EQ(*(*entry)["documentId"].asString(), "doc-a@x.org");  // kept from the old entry
  EXPECT_EQ((*entry)["version"].asInteger(), 2);
  // The URL, the path and the plain name must all lead to the record kept under the last path
  // component, Scan.skanvo.
  EXPECT_EQ(helper->uploadStatusInfoListForFileUrl(URL::fileURLWithPath("/docs/Scan.skanvo", true))->size(), 1u);
  EXPECT_EQ(helper->uploadStatusInfoListForFileUrl(std::string("/docs/Scan.skanvo"))->size(), 1u);
  EXPECT_FALSE(helper->uploadStatusInfoForFileNameCloudAccount("Scan.skanvo", *accounts[1]));
  EXPECT_EQ(SVDocumentHelper::accountKeyWithAccount(*accounts[0]), "a@x.org_dropbox");
  EXPECT_EQ(SVDocumentHelper::accountKeyWithUploadStatus(update), "a@x.org_dropbox");

  // An empty array changes nothing and never calls back.
  bool called = false;
  // The sync after this call gives a completion wrongly put on the status queue the time to run,
  // so a false flag means it was not queued there.
  helper->setUploadStatusForFilenameUploadStatusCompletionHandler("Scan.skanvo", {}, [&] { called = true; });
  helper->uploadStatusQueue()->sync([] {});
  EXPECT_FALSE(called);
  // The completion runs on the status queue, after the change, and may read the summary there.
  std::atomic<int> seen{-1};
  helper->setUploadStatusForFilenameUploadStatusCompletionHandler("Other.skanvo", {status("b@x.org", "box", "pending")}, [&] {
    EXPECT_TRUE(helper->uploadStatusQueue()->isCurrent());
    // Reading from inside the status queue must not wait for that same queue, or this call would
    // never return.
    seen = helper->uploadStatusForEnabledAccountsForFileName(accounts, "Other.skanvo");
  });
  helper->uploadStatusQueue()->sync([] {});
  // The start value of -1 tells a completion that did not run from one that read code 0.
  EXPECT_EQ(seen, 2);
}

TEST_F(SVDocumentHelperTest, RemovalsRenamesAndUnlinkedAccounts) {
  set("A.skanvo", {status("a@x.org", "dropbox", "successful"), status("b@x.org", "box", "pending")});
  set("B.skanvo", {status("a@x.org", "dropbox", "error", "authentication")});
  auto before = helper->uploadStatusInfoListForFileName("A.skanvo");  // a snapshot stays as it was

  bool removed = false;
  // Takes the account's entry out of both files: A keeps b's pending entry, and B is left with
  // none.
  helper->removeUploadStatusForAccountCompletionHandler(*accounts[0], [&] { removed = true; });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return removed; }, 10));
  EXPECT_EQ(before->size(), 2u);
  EXPECT_EQ(helper->uploadStatusInfoListForFileName("A.skanvo")->size(), 1u);
  ASSERT_TRUE(helper->uploadStatusInfoListForFileName("B.skanvo"));  // the set stays, empty
  EXPECT_TRUE(helper->uploadStatusInfoListForFileName("B.skanvo")->empty());
  EXPECT_EQ(helper->uploadStatusForEnabledAccountsForFileName(accounts, "B.skanvo"), 0);

  bool moved = false;
  // Renaming to the same name must keep the record. Storing it under the new key and then erasing
  // the old key would lose it.
  helper->updateKeyWithNewKeyCompletionHandler("A.skanvo", "A.skanvo", [&] { moved = true; });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return moved; }, 10));
  EXPECT_TRUE(helper->uploadStatusInfoListForFileName("A.skanvo"));
  // Without this reset the next wait would end at once on the flag left by the first rename.
  moved = false;
  helper->updateKeyWithNewKeyCompletionHandler("A.skanvo", "Renamed.skanvo", [&] { moved = true; });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return moved; }, 10));
  EXPECT_FALSE(helper->uploadStatusInfoListForFileName("A.skanvo"));
  EXPECT_EQ(helper->uploadStatusForEnabledAccountsForFileName(accounts, "Renamed.skanvo"), 2);

  // The entry to delete is found by its account key; its status "x" differs from the stored
  // "pending" and does not matter.
  helper->removeUploadStatusForFileNameStatusToDelete("Renamed.skanvo", status("b@x.org", "box", "x"));
  helper->removeAllUploadStatusForFileName("B.skanvo");
  // No file name is accepted and removes nothing.
  helper->removeAllUploadStatusForFileName(std::nullopt);
  helper->uploadStatusQueue()->sync([] {});
  // Deleting the last entry leaves an empty set under the file name, whereas removing all statuses
  // of B takes the name itself out.
  EXPECT_TRUE(helper->uploadStatusInfoListForFileName("Renamed.skanvo")->empty());
  EXPECT_FALSE(helper->uploadStatusInfoListForFileName("B.skanvo"));
}

// Queues change, save, change, save without waiting in between. The saved registry must end with
// the second change, whichever save writes it.
TEST_F(SVDocumentHelperTest, SavedRegistryHoldsEveryQueuedChangeAndIsReadBack) {
  helper->setUploadStatusForFilenameUploadStatusCompletionHandler("Doc.skanvo", {status("a@x.org", "dropbox", "pending")}, nullptr);
  helper->saveUploadStatusToFile();
  helper->setUploadStatusForFilenameUploadStatusCompletionHandler("Doc.skanvo", {status("a@x.org", "dropbox", "successful")}, nullptr);
  helper->saveUploadStatusToFile();
  auto defaults = NSUserDefaults::standardUserDefaults();
  auto savedStatus = [&] {
    auto registry = defaults->dictionaryForKey(kSVUploadStatusDefaultsKey);
    // Before the first save has landed there is no registry; the empty string keeps the wait below
    // polling.
    if (!registry) return std::string();
    const std::string* s = PlistValue(*registry)["Doc.skanvo"]["a@x.org_dropbox"]["status"].asString();
    return s ? *s : std::string();
  };
  // Waits for the final value and not just for a registry, since the first save may be seen with
  // "pending" in it.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return savedStatus() == "successful"; }, 10));
  auto reloaded = std::make_shared<SVDocumentHelper>();
  EXPECT_EQ(reloaded->uploadStatusForEnabledAccountsForFileName(accounts, "Doc.skanvo"), 1);
  helper->logUploadStatus(std::nullopt);
  helper->logUploadStatus(std::string("Doc.skanvo"));
}

TEST_F(SVDocumentHelperTest, ASaveKeepsTheRecordsAnotherRunSavedMeanwhile) {
  // Another run of the program, sharing the app home, saves its records after this helper loaded.
  NSUserDefaults otherRun(NSUserDefaults::standardUserDefaults()->filePath());
  // Overlaps this helper's own records at both levels: Other.skanvo is a file it does not know,
  // and Doc.skanvo is one to which it adds a different account. A save that merged just by file
  // name would lose b's entry in Doc.skanvo.
  otherRun.setObjectForKey(
      PlistDictionary{{"Other.skanvo", PlistDictionary{{"b@x.org_box", status("b@x.org", "box", "successful")}}},
                      {"Doc.skanvo", PlistDictionary{{"b@x.org_box", status("b@x.org", "box", "successful")}}}},
      kSVUploadStatusDefaultsKey);

  set("Doc.skanvo", {status("a@x.org", "dropbox", "pending")});
  helper->saveUploadStatusToFile();
  ASSERT_TRUE(helper->waitUntilUploadStatusSaved(10));

  // A new defaults object on the same path reads what was stored, not what the other two objects
  // hold in memory.
  NSUserDefaults reread(otherRun.filePath());
  PlistValue stored = reread.objectForKey(kSVUploadStatusDefaultsKey);
  EXPECT_EQ(stored["Other.skanvo"]["b@x.org_box"]["status"], PlistValue("successful")) << "the other run's file";
  EXPECT_EQ(stored["Doc.skanvo"]["b@x.org_box"]["status"], PlistValue("successful")) << "the other run's account";
  EXPECT_EQ(stored["Doc.skanvo"]["a@x.org_dropbox"]["status"], PlistValue("pending")) << "this run's change";

  // The next save takes the other run's records in here too.
  helper->saveUploadStatusToFile();
  ASSERT_TRUE(helper->waitUntilUploadStatusSaved(10));
  EXPECT_EQ(helper->uploadStatusForEnabledAccountsForFileName(accounts, "Other.skanvo"), SVUploadStatusSuccessful);
}

namespace {
// A document of an empty folder.
class FolderDocument : public UIDocument {
 public:
  using UIDocument::UIDocument;
  // Creates the folder wrapper on first use and hands out the same one afterwards, so repeated
  // saves work on one tree.
  Result<NSFileWrapperPtr> contentsForType(const std::string&) override {
    if (!root) root = NSFileWrapper::directoryWrapper();
    return root;
  }
  NSFileWrapperPtr root;
};
}  // namespace

// Two closes are asked for without waiting for the first. Both must report success, in the order
// in which they were asked for.
TEST_F(SVDocumentHelperTest, ClosesOfOneFileRunOneAfterAnother) {
  auto dir = home.scratch();
  URL url = URL::fileURLWithPath((dir / "C.skanvo").string());
  auto doc = std::make_shared<FolderDocument>(url);
  std::optional<bool> created;
  doc->saveToURLForSaveOperationCompletionHandler(url, UIDocumentSaveOperation::ForCreating, [&](bool ok) { created = ok; });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return created.has_value(); }, 10));
  ASSERT_TRUE(*created);
  // The document has to be open here, or the first close would have nothing to do and the test
  // would prove little.
  ASSERT_EQ(doc->documentState(), UIDocumentStateNormal);

  std::vector<std::pair<int, bool>> results;
  // Guards the results because a completion may run on another thread than the one that polls them
  // below.
  std::mutex resultsMutex;
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value since the loop moves on before the completion runs. The other
    // captures are references, so the test waits for both results.
    helper->closeDocumentWithCompletionHandler(doc, [&, i](bool ok) {
      std::lock_guard<std::mutex> lock(resultsMutex);
      results.emplace_back(i, ok);
    });
  }
  ASSERT_TRUE(MainRunLoop::runUntil([&] {
    std::lock_guard<std::mutex> lock(resultsMutex);
    return results.size() == 2;
  }, 10));
  EXPECT_EQ(results[0], std::make_pair(0, true));
  EXPECT_EQ(results[1], std::make_pair(1, true));  // found the document closed
  EXPECT_EQ(doc->documentState(), UIDocumentStateClosed);
}
