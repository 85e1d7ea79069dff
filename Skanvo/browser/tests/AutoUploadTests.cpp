// Automatic upload from the browser against the scripted cloud service: which documents a pass
// sends where, what the alert of a failed upload offers, how remote copies are moved and renamed,
// and what an unlink takes away.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "HXCloud/core/HXCloudAccountInfoViewController.h"
#include "HXCloud/core/HXCloudAccountsViewController.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCloud/core/HXCloudUploadStatus.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/testing/HXCloudScriptedService.h"
#include "Skanvo/browser/tests/BrowserFixture.h"
#include "Skanvo/browser/tests/UploadFixture.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/sharing/SVDocument+Export.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using namespace browser_fixture;
using namespace upload_fixture;

constexpr const char* kAnn = "ann@example.com";  // Dropbox
constexpr const char* kBob = "bob@example.com";  // Box

// Saves two accounts on different services before a browser exists, and lets a test lay out
// documents and upload records before show() builds the list. That order matters, since show()
// starts a pass at once and a document without a record by then counts as not yet uploaded. Tests
// read the outcome from the calls the scripted service noted and from the stored records.
class AutoUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    ann = saveUploadingAccount("ann-id", kAnn, HXCloudService::dropbox);
    bob = saveUploadingAccount("bob-id", kBob, HXCloudService::box);
  }
  // Uploads settle before the window lets go of the browser, and the records are dropped last,
  // since an answer stored after that would leave a record behind. `used` has to name each package
  // that got records, including the new name of a renamed one.
  void TearDown() override {
    if (browser) {
      settle();
      window->setRootViewController(nullptr);
    }
    MainRunLoop::drainUntilIdle(5);
    upload_fixture::forgetRecords(used);
  }

  // A one-page document the PDF writer can print (its page has a paper size).
  URL document(const std::string& name) {
    auto url = makePackage({name, 1}, home.scratch());
    auto package = std::make_shared<SVDocument>(url);
    EXPECT_TRUE(UIDocument_HXBase::open(package).ok());
    package->setPaperSizeOfUnitsForPage(CGSizeMake(8.5, 11), "inches", 0);
    EXPECT_TRUE(UIDocument_HXBase::save(package).ok());
    EXPECT_TRUE(UIDocument_HXBase::close(package).ok());
    used.push_back(name + ".skanvo");
    return url;
  }
  // Stores records as if earlier uploads had ended that way. The empty block waits its turn behind
  // the work already on the status queue, so the records are in place when this returns.
  void seed(const std::string& name, const std::vector<PlistDictionary>& records) {
    PlistArray list(records.begin(), records.end());
    auto helper = SVDocumentHelper::sharedHelper();
    helper->setUploadStatusForFilenameUploadStatusCompletionHandler(name + ".skanvo", list, nullptr);
    helper->uploadStatusQueue()->sync([] {});
  }
  // The browser in a navigation controller on screen; its first list build starts a pass.
  void show(bool wait = true) {
    browser = std::make_shared<SVRootDocumentController>();
    navigation = std::make_shared<UINavigationController>(browser);
    window = std::make_shared<UIWindow>();
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    browser->loadViewIfNeeded();
    // A collection view makes cells for visible rows only, so the frame is tall enough to keep a
    // test's few documents in view for cellOf.
    browser->collectionView()->setFrame(CGRectMake(0, 0, 375, 2000));
    // A test that makes the service hold its answers passes false, because settling would wait for
    // answers it has yet to release.
    if (wait) settle();
  }
  // Until every upload the browser started has its answer stored.
  void settle() { upload_fixture::settleUploads(browser); }
  // (document, account) of every upload the services were asked for.
  std::multiset<std::pair<std::string, std::string>> uploads() const {
    // A multiset keeps a second upload of the same document to the same account as its own
    // element, so a comparison catches a duplicate that a set would hide.
    std::multiset<std::pair<std::string, std::string>> out;
    for (const auto& call : service.callsOf("upload")) out.insert({call.fileName, call.accountEmail});
    return out;
  }
  // Gives nullopt both when the account has no record for the document and when the record carries
  // no status.
  std::optional<std::string> statusOf(const std::string& name, const HXCloudAccount& account) {
    auto r = SVDocumentHelper::sharedHelper()->uploadStatusInfoForFileNameCloudAccount(name + ".skanvo", account);
    if (!r || !r->count(kHXUploadStatusStatus)) return std::nullopt;
    return *r->at(kHXUploadStatusStatus).asString();
  }
  // A document's place in the file list is its item index in section 1. Layout is forced before
  // the lookup so that pending changes have their cells. The result is nullptr for a name not in
  // the list, so a caller that dereferences it directly relies on the document being listed.
  std::shared_ptr<SVDocumentItemCell> cellOf(const std::string& name) {
    for (size_t row = 0; row < browser->fileList().size(); ++row) {
      if (browser->fileList()[row]->fileName() != name) continue;
      const auto path = NSIndexPath::indexPathForItemInSection(static_cast<long>(row), 1);
      browser->collectionView()->layoutIfNeeded();
      return std::dynamic_pointer_cast<SVDocumentItemCell>(browser->collectionView()->cellForItemAtIndexPath(path));
    }
    return nullptr;
  }
  // Gives nullptr when nothing is presented and also when the presented controller is not an
  // alert, so tests can poll it for an alert's arrival and for its end.
  std::shared_ptr<UIAlertController> alert() const {
    return std::dynamic_pointer_cast<UIAlertController>(browser->presentedViewController());
  }

  // Members are destroyed in reverse order, so the window, the navigation controller and the
  // browser go before the service and the temporary home they work with.
  TempHome home;
  HXCloudScriptedService service;
  HXCloudAccountPtr ann, bob;
  std::vector<std::string> used;
  SVRootDocumentControllerPtr browser;
  std::shared_ptr<UINavigationController> navigation;
  UIWindowPtr window;
};

}  // namespace

// Status 2 is the one tried both ways: it uploads on the first load and not afterwards. 0, 3 and 5
// upload even without the first load, while 4, 6 and -1 do not upload even with it.
TEST(AutoUploadDecision, TheTableOfStatuses) {
  struct Case {
    int status;
    bool firstLoad, upload;
  } cases[] = {{0, false, true}, {1, false, false}, {2, true, true},  {2, false, false}, {3, false, true},
               {4, true, false}, {5, false, true},  {6, true, false}, {-1, true, false}};
  for (const auto& c : cases)
    EXPECT_EQ(SVRootDocumentController::shouldAutoUploadIsFirstLoad(c.status, c.firstLoad), c.upload)
        << c.status << (c.firstLoad ? " first load" : "");
}

TEST_F(AutoUpload, AnUnforcedPassSendsWhatNeedsItAndAForcedPassSendsEverything) {
  document("Fresh");
  document("Done");
  document("Half");
  document("Waiting");
  document("Pending");
  seed("Done", {uploadRecord(kAnn, "dropbox", "successful"), uploadRecord(kBob, "box", "successful")});
  // One account uploaded, the other failed; and a record of an account unlinked since.
  seed("Half", {uploadRecord(kAnn, "dropbox", "successful"), uploadRecord(kBob, "box", "error", "file_upload"),
                uploadRecord("gone@example.com", "dropbox", "successful")});
  // There is no record for the Box account here, yet the expected uploads below hold nothing of
  // this document: an authentication error holds it back from both accounts.
  seed("Waiting", {uploadRecord(kAnn, "dropbox", "error", "authentication")});
  seed("Pending", {uploadRecord(kAnn, "dropbox", "pending"), uploadRecord(kBob, "box", "pending")});

  show();
  using Upload = std::pair<std::string, std::string>;
  // Five uploads: Fresh has no records and goes to both accounts, Half goes only to the one that
  // failed, and Pending goes to both because this is the first load. Done and Waiting are left
  // alone.
  EXPECT_EQ(uploads(), (std::multiset<Upload>{{"Fresh.pdf", kAnn}, {"Fresh.pdf", kBob}, {"Half.pdf", kBob},
                                              {"Pending.pdf", kAnn}, {"Pending.pdf", kBob}}));
  EXPECT_EQ(statusOf("Fresh", *ann), "successful");
  EXPECT_EQ(statusOf("Half", *bob), "successful");
  // Made here only to look up the record; it is not among the saved accounts.
  auto gone = std::make_shared<HXCloudAccount>("x", "gone@example.com", HXCloudService::dropbox);
  EXPECT_EQ(statusOf("Half", *gone), std::nullopt) << "a record of an account no longer saved is dropped";
  // With a success stored for both accounts the document's combined status is 1, for which the
  // table above expects no upload.
  EXPECT_EQ(SVDocumentHelper::sharedHelper()->uploadStatusForEnabledAccountsForFileName(browser->enabledCloudAccounts(),
                                                                                       "Fresh.skanvo"),
            1);
  // What reached the services is the document's PDF, compared by fingerprint in a pass.
  for (const auto& call : service.callsOf("upload")) {
    EXPECT_GT(call.dataSize, 100u);
    EXPECT_TRUE(call.localVersion.has_value());
    EXPECT_EQ(call.parentId, "folder-1");
  }

  // Pending after the first load stays pending.
  browser->viewDidAppear(false);
  seed("Pending", {uploadRecord(kAnn, "dropbox", "pending")});
  const size_t before = service.callsOf("upload").size();
  browser->handleAutoUploadsWithForceUploadForCloudAccounts(false, std::nullopt);
  settle();
  EXPECT_EQ(service.callsOf("upload").size(), before);

  // nullopt restricts the pass to no particular account, and forcing it overrides the statuses, so
  // Done and Waiting go out as well.
  browser->handleAutoUploadsWithForceUploadForCloudAccounts(true, std::nullopt);
  settle();
  EXPECT_EQ(service.callsOf("upload").size(), before + 10) << "five documents to both accounts";
}

TEST_F(AutoUpload, NoAccountThatUploadsMeansNoUpload) {
  // Switched off and saved before show(), so the flag is already off when the first pass looks for
  // accounts to upload to.
  ann->setShouldAutoUpload(false);
  HXCloudUserDefaults::saveCloudAccount(*ann);
  bob->setShouldAutoUpload(false);
  HXCloudUserDefaults::saveCloudAccount(*bob);
  document("Fresh");
  show();
  EXPECT_FALSE(browser->autoUploadEnabled());
  EXPECT_TRUE(service.callsOf("upload").empty());
}

TEST_F(AutoUpload, AStatusArrivingForADeletedDocumentBringsNoRecordBack) {
  document("Short lived");
  HXCloudScriptedService::Answer held;
  // Held answers leave the uploads in flight, so the deletion below falls between request and
  // answer.
  held.outcome = HXCloudScriptedService::Outcome::hold;
  service.setDefaultAnswer(held);
  show(false);
  // One document and two accounts make two requests. Both have to be out before the deletion, so
  // that both answers arrive for a document that is gone.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return service.callsOf("upload").size() == 2; }, 10));
  ASSERT_TRUE(browser->deleteAction(NSIndexPath::indexPathForItemInSection(0, 1)));
  service.releaseHeld();
  settle();
  EXPECT_FALSE(SVDocumentHelper::sharedHelper()->uploadStatusInfoListForFileName("Short lived.skanvo").has_value());
}

TEST_F(AutoUpload, ChangingTheUploadFolderMovesEachCopyByItsRecordedName) {
  document("Letter");
  document("Invoice");
  // The copy's recorded name differs from the "Letter.pdf" that the document's name would give, so
  // the move shows which of the two is used.
  seed("Letter", {uploadRecord(kAnn, "dropbox", "successful", "", "Letter (2).pdf"), uploadRecord(kBob, "box", "successful")});
  seed("Invoice", {uploadRecord(kAnn, "dropbox", "successful", "", "Invoice.pdf"), uploadRecord(kBob, "box", "successful")});
  show();
  // Every record is a success, so the pass sends nothing and later counts are not mixed with
  // uploads of the first load.
  ASSERT_TRUE(service.callsOf("upload").empty());

  PlistDictionary from{{kHXUploadFolderId, "folder-1"}, {kHXUploadFolderName, "Scans"}, {kHXUploadFolderPath, "/Scans"}};
  PlistDictionary to{{kHXUploadFolderId, "folder-2"}, {kHXUploadFolderName, "Tax"}, {kHXUploadFolderPath, "/Tax"}};
  ann->setUploadFolderInfo(to);
  HXCloudUserDefaults::saveCloudAccount(*ann);
  // The browser learns of the new folder through this notification. It names one account, and the
  // copies of the other must stay where they are.
  NSNotificationCenter::defaultCenter().postNotificationName(
      "HXCloudSelectedUploadFolderNotification", nullptr,
      {{"account", ann->toDict()}, {"fromFolder", from}, {"toFolder", to}, {"moveFiles", true}});
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !service.callsOf("move").empty(); }, 10));
  auto moves = service.callsOf("move");
  ASSERT_EQ(moves.size(), 1u);
  // Compared as sets, because the order of the names within one move request does not matter.
  EXPECT_EQ(std::set<std::string>(moves[0].fileNames.begin(), moves[0].fileNames.end()),
            (std::set<std::string>{"Letter (2).pdf", "Invoice.pdf"}));
  EXPECT_EQ(moves[0].parentId, "folder-2");
  EXPECT_EQ(moves[0].accountEmail, kAnn);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return statusOf("Letter", *ann) == "successful"; }, 10));
  auto letter = SVDocumentHelper::sharedHelper()->uploadStatusInfoForFileNameCloudAccount("Letter.skanvo", *ann);
  EXPECT_EQ(*letter->at(kHXUploadStatusDocumentId).asString(), "Letter (2).pdf");

  // A document never uploaded to the account is named by the document: its name with ".pdf".
  document("Receipt");
  browser->updateFileList();
  settle();  // (the list build's pass uploads it to both accounts)
  // The upload has just left records with names in them. They are removed so that the move has to
  // fall back on the document's own name.
  SVDocumentHelper::sharedHelper()->removeAllUploadStatusForFileName("Receipt.skanvo");
  // Called directly and without an old folder, which does not stop the move. The request may name
  // the other documents too, so the check below only looks for this one.
  browser->moveCloudFilesFromFolderToFolder(bob, nullptr, initUploadFolderFromDictionary(to));
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return service.callsOf("move").size() == 2; }, 10));
  auto second = service.callsOf("move")[1].fileNames;
  EXPECT_NE(std::find(second.begin(), second.end(), "Receipt.pdf"), second.end());

  // The first folder ever chosen: a forced pass for that account instead of a move.
  const size_t before = service.callsOf("upload").size();
  // Without "fromFolder" there is nothing to move from. Letter, Invoice and Receipt go to one
  // account, which makes three uploads though their records may already show a success.
  NSNotificationCenter::defaultCenter().postNotificationName(
      "HXCloudSelectedUploadFolderNotification", nullptr, {{"account", bob->toDict()}, {"toFolder", to}, {"moveFiles", false}});
  settle();
  EXPECT_EQ(service.callsOf("upload").size(), before + 3) << "every listed document, to that account";
}

TEST_F(AutoUpload, TheCloudIconShowsTheErrorWithItsRemedy) {
  document("Doc");
  // The authentication error keeps the first pass from uploading, so the document still has its
  // failure when the icon is pressed.
  seed("Doc", {uploadRecord(kAnn, "dropbox", "error", "authentication"), uploadRecord(kBob, "box", "successful")});
  show();
  ASSERT_TRUE(service.callsOf("upload").empty());
  // An error the browser does not know, such as "something_new", gets the message and remedy of
  // "file_upload". Both quota errors share one message. The two remedies that overwrite a remote
  // file carry the destructive style.
  struct Case {
    const char* error;
    std::string message, remedy;
    UIAlertActionStyle style;
  } cases[] = {
      {"authentication", HXCloudString::AUTHENTICATION_ERROR(), HXCloudString::ACCOUNT_SETTINGS(), UIAlertActionStyleDefault},
      {"connection", HXCloudString::DOCUMENT_UPLOAD_FAILED_CONNECTION(), HXCloudString::RETRY(), UIAlertActionStyleDefault},
      {"file_conflict", HXCloudString::DOCUMENT_UPLOAD_CONFLICT_ERROR(), HXCloudString::OVERWRITE(), UIAlertActionStyleDestructive},
      {"file_upload", HXCloudString::DOCUMENT_ERROR_FILE_UPLOAD(), HXCloudString::RETRY(), UIAlertActionStyleDefault},
      {"monthly_quota_reached", HXCloudString::STORAGE_QUOTA_REACHED(), HXCloudString::RETRY(), UIAlertActionStyleDefault},
      {"storage_quota_reached", HXCloudString::STORAGE_QUOTA_REACHED(), HXCloudString::RETRY(), UIAlertActionStyleDefault},
      {"missing_folder", HXCloudString::DOCUMENT_ERROR_FOLDER(), HXCloudString::ACCOUNT_SETTINGS(), UIAlertActionStyleDefault},
      {"rename_failed", HXCloudString::DOCUMENT_RENAME_ERROR(), HXCloudString::OVERWRITE(), UIAlertActionStyleDestructive},
      {"something_new", HXCloudString::DOCUMENT_ERROR_FILE_UPLOAD(), HXCloudString::RETRY(), UIAlertActionStyleDefault},
  };
  for (const auto& c : cases) {
    seed("Doc", {uploadRecord(kAnn, "dropbox", "error", c.error, "Doc.pdf"), uploadRecord(kBob, "box", "successful")});
    auto cell = cellOf("Doc");
    ASSERT_TRUE(cell);
    browser->documentItemCellDidClickCloudIcon(*cell);
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return alert() != nullptr; }, 10)) << c.error;
    auto shown = alert();
    EXPECT_EQ(shown->title(), HXCloudString::UPLOAD_ERROR());
    EXPECT_EQ(shown->message(), c.message) << c.error;
    ASSERT_EQ(shown->actions().size(), 2u);
    EXPECT_EQ(shown->actions()[0]->title(), HXCloudString::CANCEL());
    EXPECT_EQ(shown->actions()[0]->style(), UIAlertActionStyleCancel);
    EXPECT_EQ(shown->actions()[1]->title(), c.remedy) << c.error;
    EXPECT_EQ(shown->actions()[1]->style(), c.style) << c.error;
    MainRunLoop::drainUntilIdle(1);  // the alert's presentation ends before it is answered
    ASSERT_TRUE(shown->pressActionAtIndex(0));
    // The next round polls alert() for a new alert, so the old one has to be gone first or it
    // would be taken for the new one.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return alert() == nullptr; }, 10));
  }

  // The remedies: retry sends to the failing account only; overwrite replaces.
  auto press = [&](const char* error) {
    seed("Doc", {uploadRecord(kAnn, "dropbox", "error", error, "Doc.pdf"), uploadRecord(kBob, "box", "successful")});
    browser->documentItemCellDidClickCloudIcon(*cellOf("Doc"));
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return alert() != nullptr; }, 10));
    MainRunLoop::drainUntilIdle(1);
    ASSERT_TRUE(alert()->pressActionAtIndex(1));
    MainRunLoop::drainUntilIdle(5);  // the remedy runs once the alert is gone
    settle();
  };
  press("connection");
  // The alerts of the table were all cancelled, so the service has seen no upload before this one.
  // A count of 1 therefore means that the account with a success was not sent the document again.
  ASSERT_EQ(service.callsOf("upload").size(), 1u);
  EXPECT_EQ(service.callsOf("upload")[0].accountEmail, kAnn);
  EXPECT_FALSE(service.callsOf("upload")[0].overwriteExistingFile);
  EXPECT_EQ(statusOf("Doc", *ann), "successful");
  press("file_conflict");
  ASSERT_EQ(service.callsOf("upload").size(), 2u);
  EXPECT_TRUE(service.callsOf("upload")[1].overwriteExistingFile);
  // The remedy for a failed rename is another rename, this time overwriting, and not a new upload;
  // the list of uploads stays at two.
  press("rename_failed");
  ASSERT_EQ(service.callsOf("rename").size(), 1u);
  EXPECT_TRUE(service.callsOf("rename")[0].overwriteExistingFile);
  EXPECT_EQ(service.callsOf("rename")[0].newFileName, "Doc.pdf");
  EXPECT_EQ(statusOf("Doc", *ann), "successful") << "the rename's answer is waited for like an upload's";
  // This error and "authentication" offer the same action title but lead to different screens:
  // this one to the settings of the account, the other to the list of accounts.
  press("missing_folder");
  EXPECT_TRUE(std::dynamic_pointer_cast<HXCloudAccountInfoViewController>(navigation->topViewController()));
  // Back to the browser without animation, so that the next press finds the document's cell and
  // can present its alert.
  navigation->popViewControllerAnimated(false);
  press("authentication");
  EXPECT_TRUE(std::dynamic_pointer_cast<HXCloudAccountsViewController>(navigation->topViewController()));

  // A failing record of an account no longer saved shows nothing.
  seed("Doc", {uploadRecord("gone@example.com", "dropbox", "error", "connection")});
  navigation->popViewControllerAnimated(false);
  // The account is put among the browser's enabled ones though it is not saved, so it is the
  // missing saved account that keeps the alert away.
  browser->setEnabledCloudAccounts({ann, bob, std::make_shared<HXCloudAccount>("g", "gone@example.com", HXCloudService::dropbox)});
  browser->documentItemCellDidClickCloudIcon(*cellOf("Doc"));
  // An alert would appear only after the main queue has run, so the check for none has to wait
  // until it is idle.
  MainRunLoop::drainUntilIdle(5);
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(AutoUpload, RenamingMovesTheRecordsAndRenamesTheRemoteCopies) {
  document("Old");
  // Both copies have a recorded name, so the rename has to reach both services: two requests.
  seed("Old", {uploadRecord(kAnn, "dropbox", "successful", "", "Old.pdf"), uploadRecord(kBob, "box", "successful", "", "Old.pdf")});
  show();
  ASSERT_TRUE(browser->renameEntryAtRowToName(0, "New"));
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return service.callsOf("rename").size() == 2; }, 10));
  for (const auto& call : service.callsOf("rename")) {
    EXPECT_EQ(call.fileName, "Old.pdf");
    EXPECT_EQ(call.newFileName, "New.pdf");
    EXPECT_FALSE(call.overwriteExistingFile);
  }
  // TearDown forgets records by package name, and they are now stored under the new one.
  used.push_back("New.skanvo");
  settle();
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return statusOf("New", *ann) == "successful" && statusOf("New", *bob) == "successful"; }, 10));
  EXPECT_FALSE(SVDocumentHelper::sharedHelper()->uploadStatusInfoListForFileName("Old.skanvo").has_value());
  // The recorded remote name has to follow the rename, since later moves and renames address the
  // copy by it.
  auto renamed = SVDocumentHelper::sharedHelper()->uploadStatusInfoForFileNameCloudAccount("New.skanvo", *ann);
  EXPECT_EQ(*renamed->at(kHXUploadStatusDocumentId).asString(), "New.pdf");

  // Without an account that uploads automatically the records still follow the package.
  browser->setEnabledCloudAccounts({});
  ASSERT_TRUE(browser->renameEntryAtRowToName(0, "Newer"));
  used.push_back("Newer.skanvo");
  MainRunLoop::drainUntilIdle(5);
  // The drain above lets the main queue hand over the move of the records; this waits until the
  // status queue has carried it out.
  SVDocumentHelper::sharedHelper()->uploadStatusQueue()->sync([] {});
  EXPECT_TRUE(SVDocumentHelper::sharedHelper()->uploadStatusInfoListForFileName("Newer.skanvo").has_value());
  EXPECT_FALSE(SVDocumentHelper::sharedHelper()->uploadStatusInfoListForFileName("New.skanvo").has_value());
  // Still the two requests of the first rename: with no enabled account the second one stays
  // local.
  EXPECT_EQ(service.callsOf("rename").size(), 2u);
}

// A command ends once the browser's cloud work is 0 and the status queue has run what was queued
// by then. A rename counts from the rename itself: while the records move on the status queue the
// main queue is idle, and a command ending then would keep "pending" though the copy is renamed.
TEST_F(AutoUpload, ARenameCountsAsCloudWorkUntilItsAnswerIsStored) {
  document("Old");
  // Only one account has a copy on record, so a single rename request is expected at the end.
  seed("Old", {uploadRecord(kAnn, "dropbox", "successful", "", "Old.pdf")});
  show();
  used.push_back("New.skanvo");
  ASSERT_TRUE(browser->renameEntryAtRowToName(0, "New"));
  EXPECT_GT(browser->cloudWorkInFlight(), 0) << "before the package opens";
  // A busy status queue: the package opens, and the records' move waits behind this block.
  auto gate = std::make_shared<DispatchSemaphore>(0);
  // The block shares ownership of the semaphore, so it stays valid even if the test returns early.
  // The wait is bounded, so a signal that does not come cannot block the status queue for good.
  SVDocumentHelper::sharedHelper()->uploadStatusQueue()->async([gate] { gate->wait(30); });
  // Runs the main queue until it is idle, the very state in which a command could take the work
  // for finished. The counter has to stay above 0 here.
  MainRunLoop::drainUntilIdle(5);
  EXPECT_GT(browser->cloudWorkInFlight(), 0) << "before the rename is handed over";
  gate->signal();
  settle();
  EXPECT_EQ(service.callsOf("rename").size(), 1u);
  EXPECT_EQ(statusOf("New", *ann), "successful");
}

TEST_F(AutoUpload, TheRenamePDFIsWrittenAnewFromTheCurrentPages) {
  const URL url = document("Report");
  show();
  // An older file of the document's PDF name in the temporary folder is never what goes out.
  const fs::path stale = AppHome::temporaryDirectory() / "Report.pdf";
  std::ofstream(stale) << "an old export";
  auto package = std::make_shared<SVDocument>(url);
  ASSERT_TRUE(UIDocument_HXBase::open(package).ok());
  auto block = browser->createPDFBlockForDocument(package);
  std::optional<std::string> fromWorker;
  std::atomic<bool> done{false};
  // The lambda refers to locals of the test, so the test has to wait for it. fromWorker is set
  // before the atomic flag, which makes it valid to read once the flag is seen as true.
  DispatchQueue::global()->async([&] {
    fromWorker = block();
    done = true;
  });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done.load(); }, 30));
  ASSERT_TRUE(fromWorker.has_value());
  auto bytes = NSFileManager::contentsAtPath(*fromWorker);
  ASSERT_TRUE(bytes);
  // "%PDF-" is the header a PDF file begins with, so the old text cannot pass for the result.
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 5), "%PDF-");
  EXPECT_NE(fs::path(*fromWorker), stale);
  auto again = block();
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *fromWorker) << "each call's file stays the caller's";

  auto written = SVDocument_Export::createPDFWithError(*package);
  ASSERT_TRUE(written);
  // Unlike the block, the direct export uses the document's own PDF name and replaces the old file
  // there, as the header check below confirms.
  EXPECT_EQ(fs::path(*written), stale);
  bytes = NSFileManager::contentsAtPath(*written);
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 5), "%PDF-");

  // A missing page image: no PDF, and the page named.
  fs::remove(fs::path(url.path()) / *package->imagePathOfTypeForPage(kSVImageTypeEnhanced, 0));
  // The image file was deleted behind the open package. The page at index 0 appears in the message
  // as "page 1", and the block reports the same failure as nullopt.
  auto missing = SVDocument_Export::createPDFWithError(*package);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, SVExportMissingPageError);
  EXPECT_NE(missing.error().message.find("page 1"), std::string::npos);
  // The PDF written there a moment ago is gone as well, so a failed export leaves no earlier file
  // that could be taken for its result.
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(block().has_value());
  (void)UIDocument_HXBase::close(package);
}

TEST_F(AutoUpload, UnlinkingRemovesTheAccountsRecordsAndPopsItsScreenOnce) {
  document("Doc");
  seed("Doc", {uploadRecord(kAnn, "dropbox", "successful"), uploadRecord(kBob, "box", "error", "authentication")});
  show();
  auto accounts = std::make_shared<HXCloudAccountsViewController>();
  auto settings = std::make_shared<HXCloudAccountInfoViewController>();
  // Sets the settings screen to the account that is about to be unlinked; the browser has to
  // remove this screen and keep the accounts list below it.
  settings->setCloudAccount(bob);
  navigation->pushViewControllerAnimated(accounts, false);
  navigation->pushViewControllerAnimated(settings, false);
  // The account is gone from the saved ones before either announcement arrives.
  HXCloudUserDefaults::removeCloudAccount(bob.get());
  // The settings screen tells its delegate, and the accounts list announces the same unlink.
  browser->didUnlinkAccount(bob);
  NSNotificationCenter::defaultCenter().postNotificationName(HXCloudAccountUnlinkedNotification, nullptr,
                                                             {{"account", bob->toDict()}});
  MainRunLoop::drainUntilIdle(5);
  // The stack was browser, accounts, settings. One pop leaves the accounts list on top; a pop for
  // each of the two announcements would have ended at the browser.
  EXPECT_EQ(navigation->topViewController(), accounts);
  // The drain before this lets the browser queue the removal of the records, this waits for the
  // removal, and the drain after it runs what came back to the main queue.
  SVDocumentHelper::sharedHelper()->uploadStatusQueue()->sync([] {});
  MainRunLoop::drainUntilIdle(5);
  EXPECT_EQ(statusOf("Doc", *bob), std::nullopt);
  EXPECT_EQ(statusOf("Doc", *ann), "successful");
  EXPECT_EQ(browser->enabledCloudAccounts().size(), 1u);
  // The failed record counted against the document until now. With its account gone only the
  // success is left, and the cell shows 1.
  EXPECT_EQ(cellOf("Doc")->uploadStatus(), 1);
}
