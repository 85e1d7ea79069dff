/*
 * Drives whole scans through the scanner's own screens: synthetic page photos go in as camera
 * hand-overs or given files, buttons and drags are simulated, and the page list, the delegate's
 * results and the files on disk are checked. A recording delegate collects what the scanner
 * reports, while the fixture holds the window, the camera screen and the scratch folder for one
 * test. Work finishes through the main run loop, so the tests tap, run the loop until a condition
 * holds, and then look. The last two tests cover pages made in the background while a preview is
 * showing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "HXCamera/PhotoAsset.h"
#include "HXScanner/HXDocumentResultsPreviewController.h"
#include "HXScanner/HXDocumentScannerController.h"
#include "HXScanner/HXPagesAhead.h"
#include "HXScanner/HXSelectCornersViewController.h"
#include "HXScanner/tests/ScanFixtures.h"
#include "platform/avfoundation/ScriptedCaptureBackend.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor+System.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIWindow.h"

namespace fs = std::filesystem;

namespace {

// The upper bound for one wait, not a delay: the condition normally ends the wait long before.
// Saves of several pages use two or three times this value.
constexpr double kTimeout = 60;

// Keeps what the scanner reports so that a test can wait for it and compare it later. The fixture
// creates one per test, and tests that loop over cases replace it per case, so counts and flags
// start afresh.
class RecordingDelegate : public HXDocumentScannerControllerDelegate {
 public:
  void documentScannerControllerDidCancel(HXDocumentScannerController&) override { ++cancels; }
  void documentScannerControllerDidFinishWithResults(HXDocumentScannerController&,
                                                     const std::vector<HXScannerPageResult>& r) override {
    // The results are stored before the flag is raised, because the tests wait on `finished` and
    // read `results` straight afterwards.
    results = r;
    finished = true;
  }
  void documentScannerControllerDidProcessImageWithError(HXDocumentScannerController&, UIImagePtr image,
                                                         std::optional<NSError> error) override {
    // One entry per call, in call order: true needs both an image and no error, so a call with an
    // image and an error counts as a failure.
    processed.push_back(image != nullptr && !error);
  }
  int cancels = 0;
  bool finished = false;
  std::vector<HXScannerPageResult> results;
  std::vector<bool> processed;
};

struct Photo {
  URL url;
  // Fractions of the upright picture's width and height, in the order TL, TR, BR, BL. They
  // describe the picture as a viewer sees it, so they stay the same whatever orientation the file
  // is stored with.
  HXCorners corners;  // unit, origin top-left
};

// A page photo with its own perspective (`shift` moves the page a little so pages differ).
Photo makePhoto(const fs::path& folder, const std::string& name, double shift, long orientation = 0) {
  // Worked example with `shift` -0.04: the top-left corner starts at x = 0.22 * 600 = 132, moves
  // by -24 to 108, and becomes 108 / 600 = 0.18 in unit terms; its y stays 96 / 800 = 0.12. The
  // left edge reaches x = 0.14 and the right edge 0.84, so shifts between -0.14 and 0.16 keep the
  // page inside the photo.
  constexpr int w = 600, h = 800;
  auto truth = scanfixtures::standardCorners(w, h);
  for (auto& p : truth) p.x += shift * w;
  fs::path path = folder / name;
  scanfixtures::writeJPEGWithOrientation(*scanfixtures::drawPageOnDesk(w, h, truth), orientation, path);
  HXCorners unit;
  for (int i = 0; i < 4; ++i) unit[i] = CGPointMake(truth[i].x / w, truth[i].y / h);
  return {URL::fileURLWithPath(path.string()), unit};
}

// The camera's hand-over entry for a photo, written by the camera's own writer: its corners with
// the origin at the bottom left, as the camera detected them.
PlistValue handOver(const Photo& photo) {
  Quadrilateral camera;
  // The pointers follow the corner order of `HXCorners`, which lets one loop fill the four named
  // fields. A different order here would silently swap corners.
  CGPoint* corners[4] = {&camera.topLeft, &camera.topRight, &camera.bottomRight, &camera.bottomLeft};
  // Only y is mirrored: a top-left corner at y = 0.12 from the top is written as 0.88 from the
  // bottom. The names do not change, so the top-left corner is still called top-left after the
  // flip.
  for (int i = 0; i < 4; ++i) *corners[i] = CGPointMake(photo.corners[i].x, 1 - photo.corners[i].y);
  auto asset = std::make_shared<PhotoAsset>(photo.url);
  asset->setCorners(camera);
  // Both sets get the same value, as if nobody had adjusted the detected corners, so a test can
  // expect both to arrive equal to the photo's own.
  asset->setOriginalCorners(camera);
  std::optional<PlistArray> written;
  // The result comes through a callback, so the run loop is turned until the callback has filled
  // `written`. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
  // that returns a value; on failure the caller gets an empty value instead of an entry.
  PhotoAsset::serialize({asset}, [&](PlistArray array) { written = std::move(array); });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return written.has_value(); }, kTimeout));
  if (!written || written->size() != 1) return PlistValue();
  return written->front();
}

// `what` names the comparison in the failure text, since several pages go through this one helper.
// Tolerances are in unit coordinates: 1e-6 of a 600 pixel width is far less than a pixel.
void expectNear(const HXCorners& a, const HXCorners& b, double tolerance, const std::string& what) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, tolerance) << what << " corner " << i;
    EXPECT_NEAR(a[i].y, b[i].y, tolerance) << what << " corner " << i;
  }
}

// Returns nullptr when another screen is on top. A failed load also ends the wait and returns the
// editor, so callers that need a picture must check `isPageShown()` themselves, and the test of a
// broken file can use the same helper.
std::shared_ptr<HXSelectCornersViewController> editorOnTop(HXDocumentScannerController& scanner) {
  auto editor = std::dynamic_pointer_cast<HXSelectCornersViewController>(scanner.topViewController());
  if (!editor) return nullptr;
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return editor->isPageShown() || editor->didFailToLoad(); }, kTimeout));
  // Lets work still queued after the page appeared run, so that callers look at a settled screen.
  MainRunLoop::drainUntilIdle(1);
  return editor;
}

// Takes the last of the visible index paths. The result is nullptr when nothing is visible or the
// cell is of another type, so callers assert it before use.
std::shared_ptr<HXSelectCornersCell> shownCell(HXSelectCornersViewController& editor) {
  auto paths = editor.collectionView()->indexPathsForVisibleItems();
  if (paths.empty()) return nullptr;
  return std::dynamic_pointer_cast<HXSelectCornersCell>(editor.collectionView()->cellForItemAtIndexPath(paths.back()));
}

class ScanFlow : public ::testing::Test {
 protected:
  // The camera screen at the root of a camera scan is the real one, on a scripted camera; these
  // tests hand its stack over directly and check what the scanner asks of it.
  void SetUp() override {
    // The scripted backend has to be in place before `show` builds a scanner, because a camera
    // scan creates its camera screen along with it.
    AVCaptureBackend::install(ScriptedCaptureBackend::create());
    NSUserDefaults::standardUserDefaults()->setBoolForKey(true, "firstLaunch");
  }
  void TearDown() override {
    // Both checks are needed: tests with given files leave `camera` null, and the appearance test
    // opens no window. The session is stopped and the screens are taken off the window first, then
    // the loop runs what that queued, and the scripted backend is removed last, after the fixture
    // has let go of the camera.
    if (camera) camera->sessionManager()->stopSession();
    if (window) window->setRootViewController(nullptr);
    MainRunLoop::drainUntilIdle(2);
    camera.reset();
    AVCaptureBackend::install(nullptr);
  }
  // Sets up the scanner completely before the window shows it. Tests with given files do not use
  // this helper, because they must also set the images before the scanner appears.
  HXDocumentScannerControllerPtr show(HXDocumentScannerType type) {
    auto scanner = HXDocumentScannerController::initWithType(type);
    scanner->setScannerDelegate(delegate);
    scanner->setEnableBatch(true);
    scanner->setPreviewSize({512, 512});
    scanner->setPpi(100);
    scanner->setDefaultProcessingOption(HXProcessingOptionDocument);
    window = std::make_shared<UIWindow>();
    window->setRootViewController(scanner);
    window->makeKeyAndVisible();
    MainRunLoop::drainUntilIdle(1);
    // For a scan of given files this is null; for the camera types it is the screen at the root of
    // the stack, which the tests pass back in as the sender of a hand-over.
    camera = scanner->cameraViewController();
    return scanner;
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  TempHome home;
  std::shared_ptr<CameraViewController> camera;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  UIWindowPtr window;
};

}  // namespace

// Two photos in batch mode, the second's corners corrected, add page, a third photo, Process,
// Save: three results in page order with the right corners, and the progress the user sees.
TEST_F(ScanFlow, ThreePageBatchThroughTheScreens) {
  auto scanner = show(HXDocumentScannerTypeCamera);
  // The starting point: the camera is on top, and the editor appears over it once photos are
  // handed over.
  ASSERT_EQ(scanner->topViewController(), camera);
  const fs::path folder = home.scratch();
  // The three shifts give each page corners of its own, so a mixed-up page order shows in the
  // corner checks. The second file is stored with orientation 3, which also checks that corners
  // refer to the upright picture and not to the stored pixels.
  Photo p1 = makePhoto(folder, "one.jpg", -0.04), p2 = makePhoto(folder, "two.jpg", 0.0, 3),
        p3 = makePhoto(folder, "three.jpg", 0.04);

  // The two flags are auto crop and batch mode, in that order. With auto crop off, the corner
  // editor opens and waits for the user.
  scanner->cameraControllerDidCaptureImagesAutoCropBatchMode(*camera, {handOver(p1), handOver(p2)}, false, true);
  // Both corner sets the camera wrote arrive, flipped to the scanner's top-left origin.
  ASSERT_EQ(scanner->imagesToProcess().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const HXScannerItem& item = scanner->imagesToProcess()[i];
    ASSERT_TRUE(item.corners && item.originalCorners) << "page " << i + 1;
    // The corners were mirrored once in `handOver` and once by the scanner. Since 1 - (1 - y) can
    // differ from y in the last bits, the comparison is near rather than exact.
    expectNear(*item.corners, i == 0 ? p1.corners : p2.corners, 1e-12, "hand-over corners");
    expectNear(*item.originalCorners, i == 0 ? p1.corners : p2.corners, 1e-12, "hand-over original corners");
  }
  auto editor = editorOnTop(*scanner);
  ASSERT_TRUE(editor && editor->isPageShown());
  // The editor opens on the last page handed over, here the second of two.
  EXPECT_EQ(editor->title(), "Page 2");
  EXPECT_TRUE(editor->next()->isEnabled());

  // The user drags the second page's top-left corner 12 points right and down.
  auto cell = shownCell(*editor);
  ASSERT_TRUE(cell);
  auto before = cell->cornersForImage();
  ASSERT_TRUE(before);
  // This tolerance is wider than at the hand-over because the corners have been turned into view
  // points and back.
  expectNear(*before, p2.corners, 1e-6, "camera corners shown");
  auto& border = *cell->borderView();
  const CGPoint tl = border.topLeft();
  auto* pan = dynamic_cast<UIPanGestureRecognizer*>(border.panRecognizer().get());
  // The drag starts exactly on the corner so that this corner is the one picked up. It moves in
  // view points, so the test checks the direction of the change in unit coordinates and keeps the
  // exact outcome in `corrected` for the later comparison.
  ASSERT_TRUE(pan->simulatePanThroughPoints({tl, {tl.x + 6, tl.y + 6}, {tl.x + 12, tl.y + 12}}));
  auto corrected = *cell->cornersForImage();
  EXPECT_GT(corrected[0].x, p2.corners[0].x);
  EXPECT_FALSE(border.magnifyingView()->superviewRaw());  // the magnifier leaves with the finger

  ASSERT_TRUE(editor->nextPage()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  // Adding a page leads back to the camera, and the pages so far stay in the scanner's list.
  EXPECT_EQ(scanner->topViewController(), camera);

  // The third photo: the camera hands over its whole stack again.
  scanner->cameraControllerDidCaptureImagesAutoCropBatchMode(*camera, {handOver(p1), handOver(p2), handOver(p3)},
                                                             false, true);
  // The hand-over before this carried the camera's corners for the second page again, not the
  // corrected ones. The scanner therefore has to recognise pages it already holds, or the
  // correction would be lost and the list would grow to five.
  editor = editorOnTop(*scanner);
  ASSERT_TRUE(editor && editor->isPageShown());
  EXPECT_EQ(editor->title(), "Page 3");
  ASSERT_TRUE(editor->next()->simulateTap());  // Process

  auto& pages = scanner->imagesToProcess();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].full, p1.url);
  EXPECT_EQ(pages[1].full, p2.url);
  EXPECT_EQ(pages[2].full, p3.url);
  // The three pages take different paths: the first was never shown in the editor, the second was
  // corrected and then handed over again, and the third is read back from the screen when Process
  // is tapped, hence its wider tolerance.
  expectNear(*pages[0].corners, p1.corners, 1e-9, "first page: the camera's corners, flipped");
  expectNear(*pages[1].corners, corrected, 1e-9, "second page: the user's corners, not flipped again");
  expectNear(*pages[2].corners, p3.corners, 1e-6, "third page: the corners on screen");
  for (const auto& page : pages) EXPECT_EQ(page.paperSize, HXPaperSizeAuto);

  auto preview = std::dynamic_pointer_cast<HXDocumentResultsPreviewController>(scanner->topViewController());
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->title(), "Page 3 of 3");
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !preview->isPreparingPreview(); }, kTimeout));
  MainRunLoop::drainUntilIdle(1);
  // The batch has three pages, but so far only the previewed one has been reported as processed;
  // the others are still waiting for Save.
  EXPECT_EQ(delegate->processed, std::vector<bool>{true});
  EXPECT_TRUE(fs::exists(fs::path(preview->uniqueDirectory()) / "FullRectified.jpg"));
  EXPECT_FALSE(preview->levelsControl()->isHidden());  // document shows the levels

  // The batch explanation, once.
  auto alert = std::dynamic_pointer_cast<UIAlertController>(preview->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Batch Mode");
  EXPECT_TRUE(scanner->hasShownBatchAlert());
  ASSERT_TRUE(alert->pressActionWithTitle("OK"));
  MainRunLoop::drainUntilIdle(1);

  ASSERT_TRUE(preview->save()->simulateTap());
  // The wait below also samples: each time the condition is evaluated it notes the overlay's text
  // if it differs from the last one noted. Repeats in a row collapse, while "Saving ..." rightly
  // appears twice because the page counts come between.
  std::vector<std::string> progress;
  ASSERT_TRUE(MainRunLoop::runUntil(
      [&] {
        if (auto overlay = preview->progressOverlay()) {
          if (progress.empty() || progress.back() != overlay->text()) progress.push_back(overlay->text());
        }
        return delegate->finished;
      },
      kTimeout * 3));
  EXPECT_EQ(progress, (std::vector<std::string>{"Saving ...", "1 of 3", "2 of 3", "3 of 3", "Saving ..."}));
  ASSERT_EQ(delegate->results.size(), 3u);
  const URL* sources[3] = {&p1.url, &p2.url, &p3.url};
  // The preview shows the last page, yet all three results must have its dimensions: the size
  // settled in the preview applies to the whole batch.
  const CGSize dims = preview->dims();
  for (size_t i = 0; i < 3; ++i) {
    const auto& r = delegate->results[i];
    EXPECT_EQ(*r.at(HXDocumentScannerControllerOriginalImage).asURL(), *sources[i]);
    EXPECT_TRUE(fs::exists(r.at(HXDocumentScannerControllerEnhancedImage).asURL()->path()));
    EXPECT_EQ(HXPageResultSizeValue(r.at(HXDocumentScannerControllerEnhancedDimensions)), dims);
    EXPECT_EQ(r.count(HXDocumentScannerControllerError), 0u);
  }
}

TEST_F(ScanFlow, CancellingASingleShotDropsTheImageButNotInBatchMode) {
  auto scanner = show(HXDocumentScannerTypeCamera);
  Photo p = makePhoto(home.scratch(), "single.jpg", 0);
  // The hand-over is called directly, so the photo is put on the camera's own stack by hand.
  // Without it, the later check that cancelling empties that stack would prove nothing.
  camera->imageStack()->pushAsset(std::make_shared<PhotoAsset>(p.url), false);
  scanner->cameraControllerDidCaptureImagesAutoCropBatchMode(*camera, {handOver(p)}, false, false);
  auto editor = editorOnTop(*scanner);
  ASSERT_TRUE(editor);
  ASSERT_TRUE(editor->cancel()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  // Outside batch mode, Cancel removes the photo in both places: the scanner's list and the
  // camera's stack.
  EXPECT_TRUE(scanner->imagesToProcess().empty());
  EXPECT_TRUE(camera->imageStack()->assets().empty());
  EXPECT_EQ(scanner->topViewController(), camera);

  // The same photo and the same steps again, starting from the two lists just found empty; only
  // the batch flag differs, and now one entry must remain in each.
  camera->imageStack()->pushAsset(std::make_shared<PhotoAsset>(p.url), false);
  scanner->cameraControllerDidCaptureImagesAutoCropBatchMode(*camera, {handOver(p)}, false, true);
  editor = editorOnTop(*scanner);
  ASSERT_TRUE(editor->cancel()->simulateTap());
  MainRunLoop::drainUntilIdle(2);
  EXPECT_EQ(scanner->imagesToProcess().size(), 1u);
  EXPECT_EQ(camera->imageStack()->assets().size(), 1u);
}

TEST_F(ScanFlow, AutoCropGoesOnToThePreviewByItself) {
  auto scanner = show(HXDocumentScannerTypeCamera);
  Photo p = makePhoto(home.scratch(), "auto.jpg", 0);
  // Auto crop on and batch off: no button is tapped after this call, so reaching the preview shows
  // that the scanner moved on alone.
  scanner->cameraControllerDidCaptureImagesAutoCropBatchMode(*camera, {handOver(p)}, true, false);
  ASSERT_TRUE(MainRunLoop::runUntil(
      [&] { return std::dynamic_pointer_cast<HXDocumentResultsPreviewController>(scanner->topViewController()) != nullptr; },
      kTimeout));
}

TEST_F(ScanFlow, AnUnreadableImageEndsTheLoadingWithAnAlert) {
  fs::path broken = home.scratch() / "broken.jpg";
  // The file begins like a JPEG and then breaks off, so it exists and can be opened but not
  // decoded. The temporary stream is closed at the end of this statement, so the bytes are on disk
  // before the scanner reads them.
  std::ofstream(broken) << "\xFF\xD8\xFF\xE0 truncated";
  auto scanner = HXDocumentScannerController::initWithType(HXDocumentScannerTypeFiles);
  scanner->setImagesToProcess({HXScannerItem::withFile(URL::fileURLWithPath(broken.string()))});
  scanner->setScannerDelegate(delegate);
  window = std::make_shared<UIWindow>();
  window->setRootViewController(scanner);
  window->makeKeyAndVisible();
  auto editor = editorOnTop(*scanner);
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->didFailToLoad());
  EXPECT_FALSE(editor->progressOverlay());  // no endless "Loading preview ..."
  auto alert = std::dynamic_pointer_cast<UIAlertController>(editor->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Error Processing Image");
  // Without a picture there is nothing to process, so the only way on is Cancel. The alert is
  // dismissed first because it lies over the editor.
  EXPECT_FALSE(editor->next()->isEnabled());
  ASSERT_TRUE(alert->pressActionWithTitle("OK"));
  MainRunLoop::drainUntilIdle(1);
  ASSERT_TRUE(editor->cancel()->simulateTap());
  // The failed load itself is not reported as a cancel; the count of one comes from the tap.
  EXPECT_EQ(delegate->cancels, 1);
}

TEST_F(ScanFlow, PaperSizeMenuChangesTheTitleAndTellsTheDelegate) {
  struct SizeDelegate : RecordingDelegate {
    void documentScannerControllerDidSelectPaperSize(HXDocumentScannerController&, HXPaperSize size) override {
      picked = size;
    }
    // Stands for "not called yet".
    int picked = -1;
  };
  auto sizes = std::make_shared<SizeDelegate>();
  // The fixture's pointer has the base type, so `sizes` is kept beside it to read `picked`.
  delegate = sizes;
  Photo p = makePhoto(home.scratch(), "given.jpg", 0);
  auto scanner = HXDocumentScannerController::initWithType(HXDocumentScannerTypeFiles);
  HXScannerItem item = HXScannerItem::withFile(p.url);
  // Given corners are what the corners button returns to in the second half of the test.
  item.corners = p.corners;
  scanner->setImagesToProcess({item});
  scanner->setScannerDelegate(delegate);
  window = std::make_shared<UIWindow>();
  window->setRootViewController(scanner);
  window->makeKeyAndVisible();
  auto editor = editorOnTop(*scanner);
  ASSERT_TRUE(editor && editor->isPageShown());
  ASSERT_TRUE(editor->paperSize()->simulateTap());
  MainRunLoop::drainUntilIdle(1);
  auto sheet = std::dynamic_pointer_cast<UIAlertController>(editor->presentedViewController());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(), "Paper Sizes");
  // The check mark belongs to the current choice, which is Auto until another size is picked.
  EXPECT_EQ(sheet->actionTitles().front(), "Auto \u2713");
  ASSERT_TRUE(sheet->pressActionWithTitle("Letter"));
  MainRunLoop::drainUntilIdle(1);
  // One choice has to reach three places: the delegate, the scanner's default and the label on the
  // button.
  EXPECT_EQ(sizes->picked, HXPaperSizeLetter);
  EXPECT_EQ(scanner->defaultSize(), HXPaperSizeLetter);
  auto button = std::dynamic_pointer_cast<UIButton>(editor->paperSize()->customView());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->titleForState(UIControlStateNormal).value_or(""), "Paper: Letter");
  // The corners toggle: reset to the whole picture, then back to the handed-in corners.
  auto cell = shownCell(*editor);
  // The button alternates. The first tap spreads the corners over the whole picture, (0,0) to
  // (1,1); the second brings back the given ones.
  ASSERT_TRUE(editor->corners()->simulateTap());
  expectNear(*cell->cornersForImage(), {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 1e-9, "reset");
  ASSERT_TRUE(editor->corners()->simulateTap());
  expectNear(*cell->cornersForImage(), p.corners, 1e-6, "detected");
}

namespace {

// A results preview pushed over a given-files scan's corner editor, for `photo` with `corners`.
std::shared_ptr<HXDocumentResultsPreviewController> pushPreview(HXDocumentScannerController& scanner, const Photo& photo,
                                                                const HXCorners& corners) {
  // Skips the editor's own button, so a test can pass corners the editor would not produce. If
  // preparing fails, the preview may already have left the stack when this returns; the returned
  // pointer still keeps it alive for checks.
  auto preview = std::make_shared<HXDocumentResultsPreviewController>();
  preview->setFileURL(photo.url);
  preview->setCorners(corners);
  scanner.pushViewControllerAnimated(preview, false);
  MainRunLoop::drainUntilIdle(1);
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return !preview->isPreparingPreview(); }, kTimeout));
  MainRunLoop::drainUntilIdle(1);
  return preview;
}

}  // namespace

TEST_F(ScanFlow, PreviewOptionsLevelsBackAndAddPage) {
  Photo p = makePhoto(home.scratch(), "opt.jpg", 0);
  auto scanner = HXDocumentScannerController::initWithType(HXDocumentScannerTypeFiles);
  // Clears any earlier choice, so the preview has to fall back on its own default.
  scanner->setDefaultProcessingOption(HXProcessingOptionUnset);
  scanner->setImagesToProcess({HXScannerItem::withFile(p.url)});
  scanner->setEnableBatch(true);
  scanner->setScannerDelegate(delegate);
  window = std::make_shared<UIWindow>();
  window->setRootViewController(scanner);
  window->makeKeyAndVisible();
  ASSERT_TRUE(editorOnTop(*scanner));

  auto preview = pushPreview(*scanner, p, p.corners);
  // Never chosen before: the document option, stored.
  EXPECT_EQ(preview->processingOption(), HXProcessingOptionDocument);
  auto defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->integerForKey(kHXResultsPreviewProcessingOptionKey), 0);
  EXPECT_FALSE(preview->presentedViewController());  // a single page: no batch explanation
  EXPECT_EQ(preview->low(), 100);
  EXPECT_EQ(preview->high(), 210);

  ASSERT_TRUE(preview->enhancementTypeBarButtonItem()->simulateTap());
  MainRunLoop::drainUntilIdle(1);
  auto sheet = std::dynamic_pointer_cast<UIAlertController>(preview->presentedViewController());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->actionTitles().size(), 7u);
  EXPECT_EQ(sheet->actionTitles()[0], "Document \u2713");
  ASSERT_TRUE(sheet->pressActionWithTitle("Photo"));
  MainRunLoop::drainUntilIdle(1);
  EXPECT_TRUE(preview->levelsControl()->isHidden());
  EXPECT_EQ(scanner->defaultProcessingOption(), HXProcessingOptionPhoto);
  // The choice is kept under the option's number: 0 for Document, as checked above, and 1 for
  // Photo.
  EXPECT_EQ(defaults->integerForKey(kHXResultsPreviewProcessingOptionKey), 1);
  // Each change makes the preview work again under an overlay. Waiting until the overlay is gone
  // keeps one change from running into the next.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return preview->progressOverlay() == nullptr; }, kTimeout));
  preview->processingOptionSelectedInAlertController(3);
  // Photo hid the levels; this option brings them back, which the level button tapped below
  // depends on.
  EXPECT_FALSE(preview->levelsControl()->isHidden());
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return preview->progressOverlay() == nullptr; }, kTimeout));

  // A darker button maps more of the page to black.
  preview->levelsControl()->simulateTapOnButton(0);
  // Both limits move up from the initial 100 and 210, so a grey of 120, above the lower limit
  // before, now falls below it.
  EXPECT_EQ(preview->low(), 140);
  EXPECT_EQ(preview->high(), 240);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return preview->progressOverlay() == nullptr; }, kTimeout));

  // The path is copied before the tap, because the folder is checked after the preview has left
  // the screen.
  const fs::path folder = preview->uniqueDirectory();
  ASSERT_TRUE(preview->nextPage()->simulateTap());  // add page keeps the folder
  MainRunLoop::drainUntilIdle(1);
  EXPECT_TRUE(fs::exists(folder / "FullRectified.jpg"));
  EXPECT_NE(scanner->topViewController(), preview);

  auto second = pushPreview(*scanner, p, p.corners);
  const fs::path secondFolder = second->uniqueDirectory();
  ASSERT_TRUE(second->back()->simulateTap());  // back removes it
  MainRunLoop::drainUntilIdle(1);
  EXPECT_FALSE(fs::exists(secondFolder));
}

TEST_F(ScanFlow, APreviewThatCannotBeRectifiedReportsAndReturns) {
  Photo p = makePhoto(home.scratch(), "bad-corners.jpg", 0);
  auto scanner = HXDocumentScannerController::initWithType(HXDocumentScannerTypeFiles);
  HXScannerItem item = HXScannerItem::withFile(p.url);
  item.corners = p.corners;
  scanner->setImagesToProcess({item});
  scanner->setScannerDelegate(delegate);
  window = std::make_shared<UIWindow>();
  window->setRootViewController(scanner);
  window->makeKeyAndVisible();
  auto editor = editorOnTop(*scanner);
  ASSERT_TRUE(editor);
  // Three corners on one line bound no page.
  auto preview = pushPreview(*scanner, p, {{{0, 0}, {0.5, 0.5}, {1, 1}, {0, 1}}});
  // The failure arrives as one call counted as false, and by then the preview has been taken off,
  // so the alert is presented by the scanner and the user is back at the editor.
  EXPECT_EQ(delegate->processed, std::vector<bool>{false});
  EXPECT_EQ(scanner->topViewController(), editor);
  auto alert = std::dynamic_pointer_cast<UIAlertController>(scanner->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Error Processing Image");
  EXPECT_EQ(alert->message(), "Unable to process image. Please try retaking the image and trying again.");
}

TEST_F(ScanFlow, APageThatCannotBeMadeIsReportedWithoutFiles) {
  fs::path broken = home.scratch() / "gone.jpg";
  std::ofstream(broken) << "\xFF\xD8\xFF\xE0 truncated";
  Photo good = makePhoto(home.scratch(), "good.jpg", 0);
  auto scanner = HXDocumentScannerController::initWithType(HXDocumentScannerTypeFiles);
  HXScannerItem last = HXScannerItem::withFile(good.url);
  last.corners = good.corners;
  // The broken file comes first and the good one last. Editor and preview open on the last page,
  // so both work normally and the broken page is met only when the batch is saved.
  scanner->setImagesToProcess({HXScannerItem::withFile(URL::fileURLWithPath(broken.string())), last});
  scanner->setScannerDelegate(delegate);
  // Marks the batch explanation as already shown, so no alert covers the preview when Save is
  // tapped.
  scanner->setHasShownBatchAlert(true);
  window = std::make_shared<UIWindow>();
  window->setRootViewController(scanner);
  window->makeKeyAndVisible();
  auto editor = editorOnTop(*scanner);
  ASSERT_TRUE(editor && editor->isPageShown());
  ASSERT_TRUE(editor->next()->simulateTap());
  auto preview = std::dynamic_pointer_cast<HXDocumentResultsPreviewController>(scanner->topViewController());
  ASSERT_TRUE(preview);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !preview->isPreparingPreview(); }, kTimeout));
  ASSERT_TRUE(preview->save()->simulateTap());
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return delegate->finished; }, kTimeout * 2));
  // A failed page keeps its place in the results, so index 0 is still the first page. It carries
  // an error and no file entries, and it does not stop the page after it.
  ASSERT_EQ(delegate->results.size(), 2u);
  const auto& failed = delegate->results[0];
  EXPECT_EQ(failed.count(HXDocumentScannerControllerError), 1u);
  EXPECT_EQ(failed.count(HXDocumentScannerControllerEnhancedImage), 0u);
  EXPECT_EQ(failed.count(HXDocumentScannerControllerPreviewImage), 0u);
  EXPECT_EQ(failed.count(HXDocumentScannerControllerDisplayImage), 0u);
  EXPECT_EQ(delegate->results[1].count(HXDocumentScannerControllerError), 0u);
  // Only the made page's three files are in the preview's folder, beside the preview's own.
  size_t files = 0;
  // Adds one for a regular file and zero for anything else. The good page gives three and the
  // preview one, hence four.
  for (const auto& entry : fs::directory_iterator(preview->uniqueDirectory())) files += entry.is_regular_file();
  EXPECT_EQ(files, 4u);
}

TEST_F(ScanFlow, CameraTypesOpenTheCameraWithTheAppearanceColours) {
  const UIColor bar(0.1, 0.2, 0.3, 1), tint(0.9, 0.5, 0.1, 1), background(0.2, 0.8, 0.2, 1);
  // These appearance objects are shared by the whole process. They are set before a scanner is
  // created, because the configuration is read here without showing any window, and reset at the
  // end so that later tests do not inherit the colours.
  UINavigationBar::appearance().setBarTintColor(bar);
  UINavigationBar::appearance().setTintColor(tint);
  UICollectionView::appearance().setBackgroundColor(background);
  for (HXDocumentScannerType type : {HXDocumentScannerTypeCamera, HXDocumentScannerTypePhotoAlbum}) {
    auto scanner = HXDocumentScannerController::initWithType(type);
    ASSERT_TRUE(scanner) << type;
    auto root = scanner->cameraViewController();
    ASSERT_TRUE(root) << type;
    EXPECT_EQ(scanner->viewControllers().front(), root);
    // The camera holds its delegate weakly and under another type, so it is locked and cast before
    // being compared with the scanner.
    EXPECT_EQ(std::dynamic_pointer_cast<HXDocumentScannerController>(root->delegate().lock()), scanner);
    const CameraConfig& config = *root->cameraConfig();
    EXPECT_EQ(config.navigationBarTintColor(), bar);
    // One tint feeds both the title and the buttons of the camera's bar.
    EXPECT_EQ(config.navigationTitleColor(), tint);
    EXPECT_EQ(config.navigationButtonTintColor(), tint);
    EXPECT_EQ(config.collectionViewBackgroundColor(), background);
    // The remaining three colours do not follow the appearance values set above.
    EXPECT_EQ(config.collectionViewHeaderTextColor(), UIColor_System::labelColor());
    EXPECT_EQ(config.accentColor(), CameraConfig::orangeColor());
    EXPECT_EQ(config.activeColor(), CameraConfig::yellowColor());
  }
  EXPECT_EQ(HXDocumentScannerController::initWithType(HXDocumentScannerTypeFiles)->cameraViewController(), nullptr);
  UINavigationBar::appearance().reset();
  UICollectionView::appearance().reset();
}

namespace {

// A given-files batch of `count` pages with their corners, its results preview open on the last
// page (Process tapped); nullptr when it did not open.
std::shared_ptr<HXDocumentResultsPreviewController> previewBatch(const fs::path& folder, int count,
                                                                 const std::shared_ptr<RecordingDelegate>& delegate,
                                                                 UIWindowPtr& window,
                                                                 HXDocumentScannerControllerPtr& scanner) {
  std::vector<HXScannerItem> items;
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    // Shifts rise by 0.01 per page, from -0.03 for page 0 to 0.04 for page 7, so no two pages are
    // alike. Odd pages are stored with orientation 3 and even ones with 0, which puts both kinds
    // in each batch.
    Photo p = makePhoto(folder, "page" + std::to_string(i) + ".jpg", 0.01 * i - 0.03, i % 2 ? 3 : 0);
    HXScannerItem item = HXScannerItem::withFile(p.url);
    item.corners = p.corners;
    items.push_back(std::move(item));
  }
  scanner = HXDocumentScannerController::initWithType(HXDocumentScannerTypeFiles);
  scanner->setImagesToProcess(items);
  scanner->setEnableBatch(true);
  // Keeps the batch explanation from appearing over the preview.
  scanner->setHasShownBatchAlert(true);
  scanner->setPpi(100);
  scanner->setDefaultProcessingOption(HXProcessingOptionDocument);
  scanner->setScannerDelegate(delegate);
  window = std::make_shared<UIWindow>();
  window->setRootViewController(scanner);
  window->makeKeyAndVisible();
  auto editor = editorOnTop(*scanner);
  // Stops at the first step that fails. After the tap it does not wait for the preview to be
  // ready, so callers can look at the pages being made ahead from the start and wait for as much
  // as they need.
  if (!editor || !editor->isPageShown() || !editor->next()->simulateTap()) return nullptr;
  return std::dynamic_pointer_cast<HXDocumentResultsPreviewController>(scanner->topViewController());
}

}  // namespace

// While the last page is previewed, the other pages are made with the settings shown. Whether
// Save comes with those settings or with others chosen meanwhile, every page comes out as the
// save makes it without pages made ahead, and nothing made ahead is left behind.
TEST_F(ScanFlow, PagesMadeWhileThePreviewShowsComeOutAsTheSaveMakesThem) {
  if (HXPagesInFlight(4) < 2) GTEST_SKIP() << "one core: no page is made ahead";
  struct Case {
    // Serves as the trace label and as the folder name for the case, so it must be unique and
    // valid in a path.
    const char* what;
    std::function<void(HXDocumentResultsPreviewController&)> change;
  } cases[] = {
      {"unchanged", nullptr},
      {"another option", [](HXDocumentResultsPreviewController& p) { p.processingOptionSelectedInAlertController(2); }},
      {"a level and back",
       [](HXDocumentResultsPreviewController& p) {
         // Moves to another level and then back to the initial one, so Save comes with the
         // settings the first pages were made with, although other settings applied in between.
         // The wait between the taps lets the first change take effect.
         const int level = HXScanLevelsControl::kInitialSelectedLevel;
         p.levelsControl()->simulateTapOnButton(0);
         ASSERT_TRUE(MainRunLoop::runUntil([&] { return p.progressOverlay() == nullptr; }, kTimeout));
         p.levelsControl()->simulateTapOnButton(level);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new delegate per case: `finished` must be false again, or the wait for the save would end
    // at once.
    delegate = std::make_shared<RecordingDelegate>();
    HXDocumentScannerControllerPtr scanner;
    auto preview = previewBatch(home.scratch() / c.what, 4, delegate, window, scanner);
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->pagesAhead());
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return !preview->isPreparingPreview(); }, kTimeout));
    // At least one page made ahead with the first settings before any change.
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return preview->pagesAhead()->pagesMade() >= 1; }, kTimeout));
    if (c.change) c.change(*preview);
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return preview->progressOverlay() == nullptr; }, kTimeout));
    MainRunLoop::drainUntilIdle(1);

    // Settings and items are copied before Save, so the comparison uses what was shown at that
    // moment, whatever the save does to the originals.
    HXPageProcessingSettings expected = preview->currentSettings();
    const std::vector<HXScannerItem> items = scanner->imagesToProcess();
    ASSERT_TRUE(preview->save()->simulateTap());
    EXPECT_FALSE(preview->pagesAhead());
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return delegate->finished; }, kTimeout * 3));
    // A count across all instances, so work left running by an earlier case would show here too.
    EXPECT_EQ(HXPagesAhead::loopsRunning(), 0u);
    ASSERT_EQ(delegate->results.size(), items.size());

    // The same pages made by the save's own step alone, in a folder of their own.
    const fs::path alone = home.scratch() / (std::string(c.what) + "-alone");
    fs::create_directories(alone);
    // The settings also say where files go. Without a folder of its own, the reference run would
    // write into the folder whose files it is compared with.
    expected.uniqueDirectory = alone.string();
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      const auto& got = delegate->results[i];
      ASSERT_EQ(got.count(HXDocumentScannerControllerError), 0u);
      auto want = HXDocumentResultsPreviewController::processPageWithSettings(items[i], expected);
      ASSERT_TRUE(want);
      for (const char* key : {HXDocumentScannerControllerEnhancedImage, HXDocumentScannerControllerPreviewImage,
                              HXDocumentScannerControllerDisplayImage}) {
        // Compares the files byte for byte. EXPECT_TRUE around `==` reports just the key on a
        // mismatch, where EXPECT_EQ would print both JPEGs.
        EXPECT_TRUE(scanfixtures::fileBytes(got.at(key).asURL()->path()) ==
                    scanfixtures::fileBytes(want->at(key).asURL()->path()))
            << key;
      }
      EXPECT_EQ(HXPageResultSizeValue(got.at(HXDocumentScannerControllerEnhancedDimensions)), preview->dims());
      EXPECT_EQ(got.at(HXDocumentScannerControllerEnhancedOrientation).asInteger(),
                want->at(HXDocumentScannerControllerEnhancedOrientation).asInteger());
    }
    // Three files per page beside the preview's own: nothing made ahead and thrown away stays.
    EXPECT_EQ(scanfixtures::namesIn(preview->uniqueDirectory()).size(), 3 * items.size() + 1);
    // Takes this case's screens off the window and lets the loop settle before the next round
    // replaces the window and the scanner.
    window->setRootViewController(nullptr);
    MainRunLoop::drainUntilIdle(1);
  }
}

// Going back to the corner editor, or on to another page, while pages are made ahead: every
// loop has ended when the tap returns, and no file made ahead is left.
TEST_F(ScanFlow, BackOrAddPageWhilePagesAreMadeAheadEndsTheWorkAndLeavesNoFiles) {
  if (HXPagesInFlight(8) < 2) GTEST_SKIP() << "one core: no page is made ahead";
  for (bool back : {true, false}) {
    SCOPED_TRACE(back ? "Back" : "Page");
    delegate = std::make_shared<RecordingDelegate>();
    HXDocumentScannerControllerPtr scanner;
    // Eight pages leave seven besides the previewed one, so there is plenty of work to interrupt
    // when the button is tapped.
    auto preview = previewBatch(home.scratch() / (back ? "back" : "page"), 8, delegate, window, scanner);
    ASSERT_TRUE(preview);
    auto ahead = preview->pagesAhead();
    ASSERT_TRUE(ahead);
    const fs::path folder = preview->uniqueDirectory();
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return !preview->isPreparingPreview(); }, kTimeout));
    ASSERT_TRUE((back ? preview->back() : preview->nextPage())->simulateTap());
    // No turn of the run loop lies between the tap and this check, so the tap itself has to wait
    // for the loops to end. Otherwise a loop could still write into the folder after it was
    // removed.
    EXPECT_EQ(HXPagesAhead::loopsRunning(), 0u);
    EXPECT_FALSE(preview->pagesAhead());
    if (back) {
      EXPECT_FALSE(fs::exists(folder));
    } else {
      // The listing includes entries of any kind, so a half-written or temporary file would fail
      // this as well. The preview's own picture stays because its page is still part of the batch.
      EXPECT_EQ(scanfixtures::namesIn(folder), std::vector<std::string>{"FullRectified.jpg"});
    }
    MainRunLoop::drainUntilIdle(1);
    // Leaving the preview by either button must not count as finishing the scan, even after the
    // queued work has run.
    EXPECT_FALSE(delegate->finished);
    window->setRootViewController(nullptr);
    MainRunLoop::drainUntilIdle(1);
  }
}
