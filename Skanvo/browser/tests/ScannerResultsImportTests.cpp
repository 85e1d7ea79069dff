/*
 * Runs lists of scanner results through the import and checks the document, the error and the
 * counters that come out. Pages are made by the scanner's real processing step or built by hand as
 * failures, and a blocking wrapper turns the import's callback into a return value. Successful
 * documents are opened again from the returned URL, so the checks see what was saved and not what
 * was in memory. Settings and documents are shared state reached through singletons, so each test
 * creates its temporary home before it touches either.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HXScanner/HXDocumentResultsPreviewController.h"
#include "HXScanner/tests/ScanFixtures.h"
#include "Skanvo/browser/SVScannerResultsImport.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVDocument.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {

// A saved page of a scan, made the way the results preview makes it.
HXScannerPageResult savedPage(const fs::path& folder, const std::string& name) {
  // The name becomes the source photo's file name, so pages made in the same folder need different
  // names.
  fs::path source = folder / (name + ".jpg");
  scanfixtures::writeJPEGWithOrientation(
      *scanfixtures::drawPageOnDesk(300, 400, scanfixtures::standardCorners(300, 400)), 0, source);
  HXPageProcessingSettings settings;
  settings.ppi = 50;
  // The paper size given here is the one the first test later reads back from the document's page.
  settings.dims = {8.5, 11};
  settings.uniqueDirectory = folder.string();
  HXScannerItem item = HXScannerItem::withFile(URL::fileURLWithPath(source.string()));
  return HXDocumentResultsPreviewController::processPageWithSettings(item, settings).value();
}

// Built as a page that could not be made: it has an original and an error dictionary but no
// enhanced image. The original's path need not exist, because such a page is not stored.
HXScannerPageResult failedPage(const std::string& message) {
  return {{HXDocumentScannerControllerOriginalImage, URL::fileURLWithPath("/nowhere.jpg")},
          {HXDocumentScannerControllerError, PlistDictionary{{"domain", "d"}, {"code", 7L}, {"message", message}}}};
}

// Waits on the main run loop for the callback. If none comes within the limit of 60, the caller
// gets a "timed out" error, so a test fails instead of hanging.
Result<SVScannerImportResult> import(const std::vector<HXScannerPageResult>& results) {
  std::optional<Result<SVScannerImportResult>> outcome;
  SVImportScannerResults(results, [&](Result<SVScannerImportResult> r) { outcome = std::move(r); });
  MainRunLoop::runUntil([&] { return outcome.has_value(); }, 60);
  return outcome.value_or(NSError("test", 0, "timed out"));
}

size_t packageCount() {
  fs::path folder = CloudManager::sharedManager().documentsDirectoryURL().path();
  size_t n = 0;
  // The comparison adds 1 for a package and 0 for any other entry, so stray files do not count.
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".skanvo";
  return n;
}

}  // namespace

TEST(ScannerResultsImport, OnePagePerMadePageInOrderAndFailuresReported) {
  TempHome home;
  // Set before the import, since the check further down that page 0 has an original depends on it.
  NSUserDefaults::standardUserDefaults()->setBoolForKey(true, "SavesOriginalImages");
  const fs::path folder = home.scratch();
  auto first = savedPage(folder, "first"), second = savedPage(folder, "second");
  // The failure stands between two good pages. They must end up at indexes 0 and 1, with no gap or
  // empty page where the failed one was, and the failure is reported beside the success.
  auto outcome = import({first, failedPage("broken"), second});
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->pagesAdded, 2);
  ASSERT_EQ(outcome->failedPages.size(), 1u);
  EXPECT_EQ(outcome->failedPages[0].message, "broken");

  auto document = std::make_shared<SVDocument>(outcome->documentURL);
  std::optional<bool> opened;
  document->openWithCompletionHandler([&](bool ok) { opened = ok; });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return opened.has_value(); }, 30) && *opened);
  ASSERT_EQ(document->numberOfPages(), 2);
  // Equal bytes mean that the enhanced image was stored as the scanner wrote it, without being
  // encoded again.
  EXPECT_EQ(document->dataOfTypeForPage(kSVImageTypeEnhanced, 0),
            NSFileManager::contentsAtPath(first.at(HXDocumentScannerControllerEnhancedImage).asURL()->path()).value());
  EXPECT_EQ(document->dataOfTypeForPage(kSVImageTypeEnhanced, 1),
            NSFileManager::contentsAtPath(second.at(HXDocumentScannerControllerEnhancedImage).asURL()->path()).value());
  EXPECT_TRUE(document->originalsExistForPage(0));
  EXPECT_EQ(document->getPaperSizeForPage(1), CGSizeMake(8.5, 11));
  std::optional<bool> closed;
  document->closeWithCompletionHandler([&](bool ok) { closed = ok; });
  // Waits for the close, so the document has finished with its files before the temporary home
  // goes.
  MainRunLoop::runUntil([&] { return closed.has_value(); }, 30);
}

TEST(ScannerResultsImport, NoPageMeansNoDocument) {
  TempHome home;
  auto outcome = import({failedPage("first broken"), failedPage("second broken")});
  ASSERT_FALSE(outcome);
  // When all pages fail, the first failure's message becomes the error of the whole import.
  EXPECT_EQ(outcome.error().message, "first broken");
  EXPECT_EQ(packageCount(), 0u);
  EXPECT_FALSE(import({}));
}

TEST(ScannerResultsImport, TheDelegateStoresTheUsersChoices) {
  TempHome home;
  SVScannerImportDelegate delegate;
  auto scanner = HXDocumentScannerController::initWithType(HXDocumentScannerTypeFiles);
  // Both choices are read back straight after the calls, without turning the run loop. The values
  // 3 and 6 differ, so swapped keys would be noticed.
  delegate.documentScannerControllerDidSelectPaperSize(*scanner, 3);
  delegate.documentScannerControllerDidSelectProcessingOption(*scanner, 6);
  auto defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->integerForKey("DefaultPaperSize"), 3);
  EXPECT_EQ(defaults->integerForKey("SVDefaultProcessingOption"), 6);
}

TEST(ScannerResultsImport, EachScanIsOneNewlyNamedDocumentAndCountsOnce) {
  TempHome home;
  auto defaults = NSUserDefaults::standardUserDefaults();
  const fs::path folder = home.scratch();
  // Three results in one call make one document and count as one scan; the call with a single page
  // below adds the second.
  auto first = import({savedPage(folder, "a"), savedPage(folder, "b"), savedPage(folder, "c")});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->pagesAdded, 3);
  EXPECT_EQ(defaults->integerForKey("SVINumberOfScans"), 1) << "three pages are one document";
  EXPECT_GT(defaults->doubleForKey("SVILastScanTimestamp"), 0);
  auto second = import({savedPage(folder, "d")});
  ASSERT_TRUE(second) << second.error().message;
  // Both scans get the same generated name (it carries the day): the second takes the counter.
  const std::string stem = first->documentURL.URLByDeletingPathExtension().lastPathComponent();
  // The suffix goes between the stem and the extension: a first document "X.skanvo" makes the
  // second "X (2).skanvo".
  EXPECT_EQ(second->documentURL.lastPathComponent(), stem + " (2).skanvo");
  EXPECT_EQ(defaults->integerForKey("SVINumberOfScans"), 2);
}

TEST(ScannerResultsImport, AFailedCreatingSaveStopsWithAnErrorAndCountsNothing) {
  TempHome home;
  // The page is made while the folders are still intact, so the import is the only step that can
  // fail.
  auto page = savedPage(home.scratch(), "a");
  // The documents folder cannot take a package: a file stands where it should be.
  const fs::path documents = CloudManager::sharedManager().documentsDirectoryURL().path();
  fs::remove_all(documents);
  std::ofstream(documents) << "not a folder";
  auto outcome = import({page});
  EXPECT_FALSE(outcome);
  // A new home has neither value, and a missing number reads as 0, so 0 here means that the failed
  // import stored nothing.
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey("SVINumberOfScans"), 0);
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->doubleForKey("SVILastScanTimestamp"), 0);
  // The import must not clear the obstacle away to make room for its package.
  EXPECT_TRUE(fs::is_regular_file(documents));
}
