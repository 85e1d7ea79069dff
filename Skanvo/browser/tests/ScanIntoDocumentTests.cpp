// Scanning into the shown document and making a page again: where new pages go, which images a
// page keeps, and what a failed save leaves. The scanner's results are real pages made by the
// scanner's own pipeline; page n of a fixture document has the paper width n, a scanned page the
// width it was given.
#include <gtest/gtest.h>

#include "HXScanner/HXDocumentResultsPreviewController.h"
#include "HXScanner/tests/ScanFixtures.h"
#include "Skanvo/browser/tests/DocumentViewFixture.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIAlertController.h"

using namespace docview_test;

namespace {

// The finished page the scanner makes of `item`, `width` × 11 inches.
HXScannerPageResult pageOf(const HXScannerItem& item, const fs::path& folder, int width) {
  // The low resolution keeps the images small and the tests quick: at 30 pixels per inch, 10 × 11
  // inches come to about 300 × 330 pixels. The width is what later identifies the page, so a test
  // should give its pages widths that differ from the fixture's page numbers.
  HXPageProcessingSettings settings;
  settings.ppi = 30;
  settings.dims = {static_cast<double>(width), 11};
  settings.uniqueDirectory = folder.string();
  return HXDocumentResultsPreviewController::processPageWithSettings(item, settings).value();
}

// A finished page of `width` × 11 inches, made from a photo of a page on a desk.
HXScannerPageResult scannedPage(const fs::path& folder, int width) {
  // The counter lives across calls, so photos in the same folder are named photo-1.jpg,
  // photo-2.jpg and so on, and a later page does not overwrite the source of an earlier one.
  static int made = 0;
  const fs::path photo = folder / ("photo-" + std::to_string(++made) + ".jpg");
  scanfixtures::writeJPEGWithOrientation(
      *scanfixtures::drawPageOnDesk(300, 400, scanfixtures::standardCorners(300, 400)), 0, photo);
  return pageOf(HXScannerItem::withFile(URL::fileURLWithPath(photo.string())), folder, width);
}

// A document whose saves can be made to fail, as a full disk or a lost folder would.
class FragileDocument : public SVDocument {
 public:
  using SVDocument::SVDocument;
  // Looked at on each save, so a test can open the document normally, make saves fail and later
  // let them work again.
  bool failSaves = false;
  Result<void> writeContentsToURLForSaveOperation(const NSFileWrapperPtr& contents, const URL& url,
                                                  UIDocumentSaveOperation operation) override {
    // Returns before the base class is reached, so a failing save writes nothing at all. 28 is
    // ENOSPC, the system's code for a full disk.
    if (failSaves) return NSError("test", 28, "No space left on device");
    return SVDocument::writeContentsToURLForSaveOperation(contents, url, operation);
  }
};

// Adds two helpers that play the scanner's part: the screen presents a real scanner, and the test
// then calls the screen's delegate method with finished pages instead of driving the scanner's own
// views.
class ScanIntoDocument : public DocumentViewTest {
 protected:
  // The scanner the screen opens for new pages, finished with `results`.
  void scanPages(Screen& screen, const std::vector<HXScannerPageResult>& results) {
    auto scanner = screen.vc->presentScannerWithFilesEnableBatch(HXDocumentScannerTypeFiles, {}, true);
    ASSERT_TRUE(scanner);
    // The presentation is given time to finish before the results arrive, because finishing also
    // dismisses the scanner.
    MainRunLoop::drainUntilIdle(1);
    screen.vc->documentScannerControllerDidFinishWithResults(*scanner, results);
    screen.settle();
  }
  // Enhance on the shown page, finished with the page made `width` inches wide from the item the
  // scanner was given; that item.
  HXScannerItem recrop(Screen& screen, int width) {
    EXPECT_TRUE(screen.vc->reprocess()->simulateTap());
    auto scanner = std::dynamic_pointer_cast<HXDocumentScannerController>(screen.vc->presentedViewController());
    EXPECT_TRUE(scanner);
    // The expectation above does not end the function, and an ASSERT cannot be used in one that
    // returns a value. The empty item avoids using a null scanner.
    if (!scanner) return {};
    EXPECT_TRUE(screen.vc->isReprocessing());
    MainRunLoop::drainUntilIdle(1);
    // Copied before the scanner is finished and dismissed. The new page is made from this very
    // item, so the test goes through the file and corners that the screen chose.
    HXScannerItem given = scanner->imagesToProcess().at(0);
    screen.vc->documentScannerControllerDidFinishWithResults(*scanner, {pageOf(given, home_.scratch(), width)});
    screen.settle();
    return given;
  }
};

}  // namespace

TEST_F(ScanIntoDocument, NewPagesFollowTheShownPageOrTheLastOne) {
  const URL url = makeDocument("Five", 5);
  Screen screen(url);
  ASSERT_TRUE(screen.tapPage(2));  // page 3 of 5, full size
  auto scanner = screen.vc->presentScannerWithFilesEnableBatch(HXDocumentScannerTypeFiles, {}, true);
  ASSERT_TRUE(scanner);
  // The shown page has index 2, so new pages start at index 3. The two scanned pages take indexes
  // 3 and 4 and push the old pages 4 and 5 back, which gives 1, 2, 3, 10, 20, 4, 5.
  EXPECT_EQ(scanner->startPageOffset(), 3) << "the scanner numbers its pages after the shown one";
  EXPECT_EQ(scanner->numberOfExistingPages(), 5);
  MainRunLoop::drainUntilIdle(1);
  screen.vc->documentScannerControllerDidFinishWithResults(
      *scanner, {scannedPage(home_.scratch(), 10), scannedPage(home_.scratch(), 20)});
  screen.settle();
  EXPECT_EQ(screen.marks(), (std::vector<int>{1, 2, 3, 10, 20, 4, 5}));
  EXPECT_EQ(savedMarks(url), screen.marks());
  // Indexes count from 0 and the title from 1: index 4 is "Page 5 of 7".
  EXPECT_EQ(screen.vc->currentIndex(), 4) << "the last new page is shown";
  EXPECT_EQ(screen.vc->titleLabel()->text(), "Page 5 of 7");
  EXPECT_EQ(screen.vc->presentedViewController(), nullptr) << "the scanner was dismissed";
  // Two pages from one scan make one upload, not two.
  EXPECT_EQ(screen.events->uploads, 1);
  // The outcome is an optional around a Result, so two checks are needed before its pages are
  // read: that a scan has ended, and that it succeeded.
  ASSERT_TRUE(screen.vc->lastScanOutcome() && *screen.vc->lastScanOutcome());
  EXPECT_EQ((*screen.vc->lastScanOutcome())->pages, (std::vector<long>{3, 4}));

  ASSERT_TRUE(screen.vc->listPages()->simulateTap());  // back to the list: new pages go last
  scanPages(screen, {scannedPage(home_.scratch(), 30)});
  EXPECT_EQ(savedMarks(url), (std::vector<int>{1, 2, 3, 10, 20, 4, 5, 30}));
  EXPECT_EQ(screen.vc->collectionView()->numberOfItemsInSection(0), 8);
}

TEST_F(ScanIntoDocument, NewPagesKeepTheirOriginalsOnlyWhenTheSettingSaysSo) {
  // Each value of the setting gets a document of its own with one page, so the scanned page is at
  // index 1 both times and the first round cannot affect the second.
  for (bool keep : {true, false}) {
    NSUserDefaults::standardUserDefaults()->setBoolForKey(keep, "SavesOriginalImages");
    const URL url = makeDocument(keep ? "Kept" : "Dropped", 1);
    Screen screen(url);
    scanPages(screen, {scannedPage(home_.scratch(), 10)});
    ASSERT_EQ(screen.vc->doc()->numberOfPages(), 2);
    EXPECT_EQ(screen.vc->doc()->originalsExistForPage(1), keep);
    const PlistDictionary& page = *screen.vc->doc()->pages().at(1).asDictionary();
    // The orientation belongs to the original image: without an original the key is absent, not
    // stored as 0.
    EXPECT_EQ(page.count("OriginalOrientation"), keep ? 1u : 0u);
  }
}

TEST_F(ScanIntoDocument, EnhanceCropsFromTheOriginalOrFromACopyOfTheEnhancedImage) {
  const URL url = makeDocument("Two", 2);
  // Page 1 has an original photo and corners; page 2 has neither.
  const fs::path photo = writeJPEG(home_.scratch() / "original.jpg", 90, 120);
  // The corners are fractions of the picture's width and height, listed in order round the page.
  // Their x values, 0.1, 0.9, 0.8 and 0.2, all differ, so a changed order would show in the
  // comparison below.
  const std::vector<CGPoint> corners{{0.1, 0.2}, {0.9, 0.1}, {0.8, 0.9}, {0.2, 0.8}};
  {
    // The page is prepared through a separate document object, which is closed before the screen
    // opens the same package. The wrapper for the original is added before its image is set.
    auto doc = std::make_shared<SVDocument>(url);
    ASSERT_TRUE(wait([&](auto c) { doc->openWithCompletionHandler(c); }));
    ASSERT_TRUE(doc->addOriginalWrapperAtPage(0).ok());
    ASSERT_TRUE(doc->setImageURLOfTypeForPage(URL::fileURLWithPath(photo.string()), kSVImageTypeOriginal, 0).ok());
    doc->setCornersForPage(corners, 0);
    ASSERT_TRUE(wait([&](auto c) { doc->closeWithCompletionHandler(c); }));
  }
  Screen screen(url);
  // Both are read before any crop, to be compared byte for byte afterwards: the original of index
  // 0 must stay, and the enhanced image of index 1 must become that page's original.
  const auto originalBytes = screen.vc->doc()->dataOfTypeForPage(kSVImageTypeOriginal, 0);
  const auto formerEnhanced = screen.vc->doc()->dataOfTypeForPage(kSVImageTypeEnhanced, 1);

  ASSERT_TRUE(screen.tapPage(0));
  HXScannerItem first = recrop(screen, 40);
  // With an original at hand, the scanner gets the file in the document itself, not a copy.
  EXPECT_EQ(first.full, *screen.vc->doc()->imageURLOfTypeForPage(kSVImageTypeOriginal, 0));
  ASSERT_TRUE(first.corners);
  // The tolerance of 1e-5 allows for rounding on the way through the document and the scanner.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR((*first.corners)[i].x, corners[i].x, 1e-5) << i;
  EXPECT_FALSE(screen.vc->isReprocessing());
  EXPECT_EQ(savedMarks(url), (std::vector<int>{40, 2})) << "the page is made again in place";
  EXPECT_EQ(screen.vc->doc()->dataOfTypeForPage(kSVImageTypeOriginal, 0), originalBytes) << "its original stays";

  // Page 2 is opened from the list, so the screen has to go back there first.
  ASSERT_TRUE(screen.vc->listPages()->simulateTap());
  ASSERT_TRUE(screen.tapPage(1));
  HXScannerItem second = recrop(screen, 50);
  // Without an original, the scanner works on a copy in the temporary folder, as the page's
  // enhanced image is about to be replaced.
  EXPECT_EQ(fs::path(second.full.path()).parent_path(), AppHome::temporaryDirectory());
  EXPECT_EQ(fs::path(second.full.path()).extension(), ".jpg");
  EXPECT_FALSE(second.corners) << "the enhanced image's corners are its whole picture: none are given";
  EXPECT_EQ(savedMarks(url), (std::vector<int>{40, 50}));
  EXPECT_TRUE(screen.vc->doc()->originalsExistForPage(1));
  EXPECT_EQ(screen.vc->doc()->dataOfTypeForPage(kSVImageTypeOriginal, 1), formerEnhanced)
      << "the image it was cropped from becomes its original";
  EXPECT_EQ(screen.events->uploads, 2);
}

TEST_F(ScanIntoDocument, ALeftRecropLeavesThePageAndTheNextScanInserts) {
  const URL url = makeDocument("Three", 3);
  Screen screen(url);
  ASSERT_TRUE(screen.tapPage(1));
  ASSERT_TRUE(screen.vc->reprocess()->simulateTap());
  auto scanner = std::dynamic_pointer_cast<HXDocumentScannerController>(screen.vc->presentedViewController());
  ASSERT_TRUE(scanner);
  MainRunLoop::drainUntilIdle(1);
  screen.vc->documentScannerControllerDidCancel(*scanner);
  screen.settle();
  // Cancelling must end the re-crop state. Were it kept, the scan below would be taken as a new
  // version of page 2 instead of an insertion after it, which gives 1, 2, 10, 3.
  EXPECT_FALSE(screen.vc->isReprocessing());
  EXPECT_EQ(screen.vc->presentedViewController(), nullptr);
  EXPECT_EQ(savedMarks(url), (std::vector<int>{1, 2, 3}));
  scanPages(screen, {scannedPage(home_.scratch(), 10)});
  EXPECT_EQ(savedMarks(url), (std::vector<int>{1, 2, 10, 3}));
}

TEST_F(ScanIntoDocument, AFailedSaveLeavesTheDocumentAsItWasAndSaysSo) {
  const URL url = makeDocument("Fragile", 3);
  auto doc = std::make_shared<FragileDocument>(url);
  Screen screen(doc);
  const auto enhanced = doc->dataOfTypeForPage(kSVImageTypeEnhanced, 1);
  // Switched on only once the screen has its document, so the failure hits the scans and not the
  // opening.
  doc->failSaves = true;

  // The cases run in this order on one screen and one document. The re-crop therefore starts from
  // what the failed insertion left behind, and a leftover page would show in its marks as well.
  struct Case {
    const char* name;
    std::function<void()> scan;
  } cases[] = {
      {"insertion", [&] { scanPages(screen, {scannedPage(home_.scratch(), 10), scannedPage(home_.scratch(), 20)}); }},
      {"re-crop",
       [&] {
         ASSERT_TRUE(screen.tapPage(1));
         recrop(screen, 40);
       }},
  };
  for (const auto& c : cases) {
    c.scan();
    ASSERT_TRUE(screen.vc->lastScanOutcome()) << c.name;
    // The first check asks whether an outcome exists, this one whether it is an error; only then
    // may error() be read.
    ASSERT_FALSE(*screen.vc->lastScanOutcome()) << c.name;
    EXPECT_EQ(screen.vc->lastScanOutcome()->error().code, SVDocumentScanSaveError) << c.name;
    EXPECT_EQ(screen.marks(), (std::vector<int>{1, 2, 3})) << c.name << ": the screen shows the document as it was";
    EXPECT_EQ(screen.vc->collectionView()->numberOfItemsInSection(0), 3) << c.name;
    // Index 1 is the page that the second case crops, so its image bytes must be the ones read
    // before the failures.
    EXPECT_EQ(doc->dataOfTypeForPage(kSVImageTypeEnhanced, 1), enhanced) << c.name;
    EXPECT_FALSE(doc->hasUnsavedChanges()) << c.name << ": nothing is left for a later save to write";
    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen.vc->presentedViewController());
    ASSERT_TRUE(alert) << c.name;
    EXPECT_NE(alert->message().value_or("").find("unchanged"), std::string::npos) << c.name;
    // The alert is dismissed before the next case, which presents a scanner from the same screen
    // and then expects an alert of its own.
    alert->pressActionAtIndex(0);
    MainRunLoop::drainUntilIdle(1);
  }
  EXPECT_EQ(screen.events->uploads, 0) << "nothing changed: nothing to upload";
  // Saves work again from here, yet the document read back must still hold 1, 2, 3.
  doc->failSaves = false;
  EXPECT_EQ(savedMarks(url), (std::vector<int>{1, 2, 3}));
}
