// The browser as the document screen's delegate: the screen opened by the browser's segue, and
// what its reports (closed, emptied, renamed, changed, shared, a new document) do to the list,
// the cached entries, the upload records and the remote copies.
#include <gtest/gtest.h>

#include "HXCloud/core/HXCloudUploadStatus.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/testing/HXCloudScriptedService.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/browser/tests/DocumentViewFixture.h"
#include "Skanvo/browser/tests/UploadFixture.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/core/SVFileRepresentation.h"
#include "Skanvo/core/UIDocument+HXBase.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

using namespace docview_test;

// The account saved in SetUp and the records written by uploaded() both carry this name, which
// ties a record to the account.
constexpr const char* kAnn = "ann@example.com";

// Tests lay down packages and records first, then call show(), open a screen with open() and
// mostly call the browser's delegate methods directly with that screen as argument. The reports
// are thus tested apart from the gestures that cause them.
class BrowserAsDocumentDelegate : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    ann = upload_fixture::saveUploadingAccount("ann-id", kAnn, HXCloudService::dropbox);
    // Registers the factory that the segue needs to build a document screen. It is static state of
    // the browser class, so TearDown sets it back to null.
    SVRegisterDocumentScreenWithBrowser();
  }
  void TearDown() override {
    // A test that stops before show() leaves no browser to settle or detach.
    if (browser) {
      settle();
      window->setRootViewController(nullptr);
    }
    // Work queued by the detaching runs before the records are dropped, so that a late block does
    // not write one back.
    MainRunLoop::drainUntilIdle(5);
    upload_fixture::forgetRecords(used);
    SVRootDocumentController::setDocumentScreenFactory(nullptr);
  }

  // Notes the package's file name so that TearDown can forget its upload records, then writes the
  // package to disk.
  URL document(const std::string& name, int pages = 1) {
    used.push_back(name + ".skanvo");
    return makeDocument(name, pages);
  }
  // Gives the document a successful upload to Ann's account, with "<name>.pdf" as the remote
  // document. show() then finds nothing to send for it, and uploads seen later come from the step
  // under test.
  void uploaded(const std::string& name) {
    used.push_back(name + ".skanvo");
    auto helper = SVDocumentHelper::sharedHelper();
    helper->setUploadStatusForFilenameUploadStatusCompletionHandler(
        name + ".skanvo",
        {upload_fixture::uploadRecord(kAnn, "dropbox", "successful", "", name + ".pdf")},
        nullptr);
    // The status is written on the helper's queue; this empty synchronous block returns once the
    // write ahead of it is done.
    helper->uploadStatusQueue()->sync([] {});
  }
  void show() {
    browser = std::make_shared<SVRootDocumentController>();
    navigation = std::make_shared<UINavigationController>(browser);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    browser->loadViewIfNeeded();
    settle();
  }
  void settle() { upload_fixture::settleUploads(browser); }
  // Takes the name without its extension, unlike hasRecords(), and gives -1 when the document is
  // not listed. Rows shift when the list is sorted again, so look the row up anew after each
  // change.
  long rowOf(const std::string& name) const {
    for (size_t i = 0; i < browser->fileList().size(); ++i)
      if (browser->fileList()[i]->fileName() == name) return static_cast<long>(i);
    return -1;
  }
  // The document screen, opened from the list by the browser's segue.
  SVDocumentViewControllerPtr open(const std::string& name) {
    EXPECT_TRUE(browser->checkAndPerformSegueWithIdentifierSender(
        kSVShowDocumentSegue, SVShowDocumentSender::indexPath(NSIndexPath::indexPathForItemInSection(rowOf(name), 1))));
    auto view = std::dynamic_pointer_cast<SVDocumentViewController>(navigation->topViewController());
    EXPECT_TRUE(view);
    // gtest's ASSERT macros work only in functions returning void, so the failure is noted by
    // EXPECT and null is returned; callers assert on the result.
    if (!view) return nullptr;
    EXPECT_TRUE(MainRunLoop::runUntil([&] { return view->isShowingPages(); }, 20));
    MainRunLoop::drainUntilIdle(1);
    return view;
  }
  // Waits for the status queue first, so a write or removal still queued is counted in the answer.
  bool hasRecords(const std::string& fileName) {
    SVDocumentHelper::sharedHelper()->uploadStatusQueue()->sync([] {});
    return SVDocumentHelper::sharedHelper()->uploadStatusInfoListForFileName(fileName).has_value();
  }

  // Declared ahead of the browser and the window, so it is destroyed after them and outlives
  // whatever they still hold.
  HXCloudScriptedService service;
  HXCloudAccountPtr ann;
  std::vector<std::string> used;
  SVRootDocumentControllerPtr browser;
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
};

}  // namespace

TEST_F(BrowserAsDocumentDelegate, LeavingTheScreenBringsAChangedEntryUpToDate) {
  const URL a = document("A");
  const URL imported = document("Imported");
  // An imported document keeps the date it had until its first change.
  auto package = std::make_shared<SVDocument>(imported);
  // The import date must reach the disk before show() reads the package, hence the full round of
  // open, save and close. The date is far below the bound checked at the end, so passing that
  // bound proves that the entry took a new date.
  ASSERT_TRUE(UIDocument_HXBase::open(package).ok());
  package->setModifiedDateAtImport(NSDate(1000));
  ASSERT_TRUE(UIDocument_HXBase::save(package).ok());
  ASSERT_TRUE(UIDocument_HXBase::close(package).ok());
  uploaded("A");
  uploaded("Imported");
  show();

  auto view = open("A");
  ASSERT_TRUE(view);
  const auto cached = SVListCacheFolder("FileRep") / "A.skanvo";
  // The write time of the cached file serves as witness: rewriting the entry, even with equal
  // content, would move it.
  const auto cachedAt = fs::last_write_time(cached);
  browser->documentViewControllerWithChange(*view, false);
  MainRunLoop::drainUntilIdle(5);
  EXPECT_EQ(navigation->topViewController(), browser);
  EXPECT_EQ(fs::last_write_time(cached), cachedAt) << "an unchanged document leaves its entry alone";

  view = open("Imported");
  ASSERT_TRUE(view);
  browser->documentViewControllerWithChange(*view, true);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return navigation->topViewController() == browser; }, 10));
  MainRunLoop::drainUntilIdle(5);
  package = std::make_shared<SVDocument>(imported);
  // A fresh document object reads what was saved, not what the screen's object still holds in
  // memory.
  ASSERT_TRUE(UIDocument_HXBase::open(package).ok());
  EXPECT_FALSE(package->modifiedDateAtImport().has_value());
  (void)UIDocument_HXBase::close(package);
  auto entry = browser->fileList()[static_cast<size_t>(rowOf("Imported"))];
  ASSERT_TRUE(entry->modificationDate());
  EXPECT_GT(entry->modificationDate()->timeIntervalSince1970, 1000000000.0) << "the package's own date now";
  EXPECT_EQ(rowOf("Imported"), 0) << "newest first";
}

TEST_F(BrowserAsDocumentDelegate, ChangedPagesAreUploadedEvenWhenUploadedBefore) {
  document("A", 2);
  uploaded("A");
  show();
  // The existing record keeps the browser from uploading on its own, so the one upload counted
  // below must come from uploadPdf().
  ASSERT_TRUE(service.callsOf("upload").empty());
  auto view = open("A");
  ASSERT_TRUE(view);
  view->uploadPdf();
  settle();
  auto uploads = service.callsOf("upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].fileName, "A.pdf");
  EXPECT_FALSE(uploads[0].localVersion.has_value()) << "the document screen's uploads send without comparing";
  ASSERT_TRUE(uploads[0].fileUploadStatus.has_value()) << "the remote copy is found by its record";
  EXPECT_EQ(*uploads[0].fileUploadStatus->at(kHXUploadStatusDocumentId).asString(), "A.pdf");
}

TEST_F(BrowserAsDocumentDelegate, DeletingTheLastPageDeletesTheDocument) {
  const URL only = document("Only");
  uploaded("Only");
  show();
  auto view = open("Only");
  ASSERT_TRUE(view);
  // The package still holds its page at this point, so its removal has to come from the browser's
  // answer to the report.
  browser->documentViewControllerDidFinishByDeletingAllPages(*view);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !fs::exists(only.path()); }, 10));
  // The package's removal is waited for above; this lets the remaining work on list, cache and
  // records finish before they are checked.
  MainRunLoop::drainUntilIdle(5);
  EXPECT_TRUE(browser->fileList().empty());
  EXPECT_TRUE(browser->isShowingHelp());
  EXPECT_FALSE(hasRecords("Only.skanvo"));
  EXPECT_FALSE(fs::exists(SVListCacheFolder("FileRep") / "Only.skanvo"));
  EXPECT_EQ(navigation->topViewController(), browser);
}

TEST_F(BrowserAsDocumentDelegate, ARenameInTheScreenFollowsTheBrowsersRuleAndReachesTheCloud) {
  const URL a = document("A");
  document("Other");
  uploaded("A");
  show();
  auto view = open("A");
  ASSERT_TRUE(view);
  // "Other" is taken by another document and "a/b" holds a path separator, so both are refused;
  // "Tax 2025" is free and valid.
  EXPECT_FALSE(browser->documentViewcontrollerShouldRenameDocument(*view, "Other"));
  EXPECT_FALSE(browser->documentViewcontrollerShouldRenameDocument(*view, "a/b"));
  EXPECT_TRUE(browser->documentViewcontrollerShouldRenameDocument(*view, "Tax 2025"));

  const URL renamed = URL::fileURLWithPath((fs::path(a.path()).parent_path() / "Tax 2025.skanvo").string(), true);
  fs::rename(a.path(), renamed.path());  // the screen moves the package itself
  // The records move to the new name, which document() did not note, so TearDown has to be told of
  // it.
  used.push_back("Tax 2025.skanvo");
  // List and cached entry are checked right after this call without running the main loop, so both
  // must be updated before it returns. The remote rename may come later and is waited for.
  browser->documentViewControllerDidRenameFileWithURLToNewURL(*view, a, renamed);
  EXPECT_EQ(rowOf("A"), -1);
  ASSERT_NE(rowOf("Tax 2025"), -1);
  EXPECT_EQ(*browser->fileList()[static_cast<size_t>(rowOf("Tax 2025"))]->url(), renamed);
  EXPECT_FALSE(fs::exists(SVListCacheFolder("FileRep") / "A.skanvo"));
  EXPECT_TRUE(fs::exists(SVListCacheFolder("FileRep") / "Tax 2025.skanvo"));
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return service.callsOf("rename").size() == 1; }, 10));
  EXPECT_EQ(service.callsOf("rename")[0].fileName, "A.pdf");
  EXPECT_EQ(service.callsOf("rename")[0].newFileName, "Tax 2025.pdf");
  // Upload work has to end before the records are read under the old and new names.
  settle();
  EXPECT_FALSE(hasRecords("A.skanvo"));
  EXPECT_TRUE(hasRecords("Tax 2025.skanvo"));
}

TEST_F(BrowserAsDocumentDelegate, SharedDocumentsAreMarkedAndANewDocumentIsListed) {
  const URL a = document("A");
  show();
  auto view = open("A");
  ASSERT_TRUE(view);
  const URL gone = URL::fileURLWithPath("/nowhere/Gone.skanvo", true);
  // The unlisted URL comes first on purpose: it must be skipped without keeping "A" behind it from
  // being marked.
  browser->documentViewControllerDidShareDocuments(*view, {gone, a});
  EXPECT_TRUE(browser->fileList()[static_cast<size_t>(rowOf("A"))]->isShared());

  // A fixed clock gives the scan timestamp a value that can be compared exactly. The clock is
  // static, so it is reset at the end; the checks between are EXPECTs, which do not leave the test
  // early.
  SVRootDocumentController::setClockForTesting([] { return 5000.0; });
  document("Separated");
  // The URL passed names nothing in the list, so "Separated", written to the folder after show(),
  // cannot have been listed by way of this argument.
  browser->documentViewControllerDidCreateDocumentFromExistingToNewURL(*view, URL::fileURLWithPath("/ignored", true));
  EXPECT_NE(rowOf("Separated"), -1);
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->doubleForKey(kSVLastScanTimestampKey), 5000.0);
  SVRootDocumentController::setClockForTesting(nullptr);
}
