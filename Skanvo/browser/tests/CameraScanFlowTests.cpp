// A camera scan as the program runs it: the browser presents the scanner, whose root is the real
// camera screen on a scripted camera; two photos in batch mode, Process, the corner editor and
// the results preview, Save; the browser's scanner delegate saves the new document. The corners
// the camera found on each photo reach the saved pages.
#include <gtest/gtest.h>

#include <filesystem>

#include "HXCamera/CameraViewController.h"
#include "HXCamera/tests/CameraTestSupport.h"
#include "HXScanner/HXDocumentResultsPreviewController.h"
#include "HXScanner/HXDocumentScannerController.h"
#include "Skanvo/browser/SVDocumentViewController.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/browser/SVScannerResultsImport.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/avfoundation/ScriptedCaptureBackend.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr double kTimeout = 60;

class CameraScanFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = ScriptedCaptureBackend::create();
    AVCaptureBackend::install(backend);
    ASSERT_TRUE(backend->loadFrames({writePicture(home.scratch(), "page.jpg", true)}));
    NSUserDefaults::standardUserDefaults()->setBoolForKey(true, "firstLaunch");  // no coach marks
    SVRegisterScannerWithBrowser();
    SVRegisterDocumentScreenWithBrowser();
    browser = std::make_shared<SVRootDocumentController>();
    window = std::make_shared<UIWindow>();
    window->setRootViewController(browser);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    if (auto camera = scanner ? scanner->cameraViewController() : nullptr) camera->sessionManager()->stopSession();
    window->setRootViewController(nullptr);
    MainRunLoop::drainUntilIdle(2);
    AVCaptureBackend::install(nullptr);
  }

  TempHome home;
  std::shared_ptr<ScriptedCaptureBackend> backend;
  std::shared_ptr<SVRootDocumentController> browser;
  UIWindowPtr window;
  HXDocumentScannerControllerPtr scanner;
};

}  // namespace

TEST_F(CameraScanFlow, TwoPhotosInBatchModeBecomeADocumentWithTheCamerasCorners) {
  ASSERT_TRUE(browser->presentScannerControllerAnimatedCompletion(HXDocumentScannerTypeCamera, false, nullptr));
  scanner = std::dynamic_pointer_cast<HXDocumentScannerController>(browser->presentedViewController());
  ASSERT_TRUE(scanner);
  auto camera = scanner->cameraViewController();
  ASSERT_TRUE(camera);
  ASSERT_EQ(scanner->topViewController(), camera);
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return camera->sessionManager()->isSessionRunning(); }, kTimeout));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(backend->deliverFrame(0));
  MainRunLoop::drainUntilIdle(2);
  EXPECT_TRUE(camera->quadView()->quad().has_value());  // the page's outline is on screen

  CameraView& view = camera->cameraView();
  if (!view.isBatchModeEnabled()) {
    ASSERT_TRUE(view.batchModeButton()->simulateTap());
  }
  ASSERT_TRUE(view.isBatchModeEnabled());
  for (size_t n = 1; n <= 2; ++n) {
    ASSERT_TRUE(view.shutterButton()->simulateTap());
    ASSERT_TRUE(MainRunLoop::runUntil([&] { return camera->imageStack()->assets().size() == n; }, kTimeout));
  }
  std::vector<Quadrilateral> found;
  for (const auto& asset : camera->imageStack()->assets()) {
    ASSERT_TRUE(asset->corners()) << "the camera found no page on a photo";
    found.push_back(*asset->corners());
  }
  ASSERT_TRUE(view.processButton()->simulateTap());

  // Auto-crop is on (stored on the first start), so the corner editor goes on to the preview.
  std::shared_ptr<HXDocumentResultsPreviewController> preview;
  ASSERT_TRUE(MainRunLoop::runUntil(
      [&] {
        preview = std::dynamic_pointer_cast<HXDocumentResultsPreviewController>(scanner->topViewController());
        return preview && !preview->isPreparingPreview();
      },
      kTimeout));
  MainRunLoop::drainUntilIdle(1);
  if (auto alert = std::dynamic_pointer_cast<UIAlertController>(preview->presentedViewController())) {
    ASSERT_TRUE(alert->pressActionWithTitle("OK"));  // the batch-mode explanation
  }
  MainRunLoop::drainUntilIdle(1);
  ASSERT_TRUE(preview->save()->simulateTap());
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return browser->lastScannedDocument().has_value(); }, kTimeout * 3));
  const auto& saved = *browser->lastScannedDocument();
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(browser->documentURLs(), std::vector<URL>{*saved});
  MainRunLoop::drainUntilIdle(2);
  // The scanner is gone and the new document is open in the document screen, as new.
  auto shown = browser->presentedViewController();
  if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(shown)) shown = navigation->topViewController();
  auto screen = std::dynamic_pointer_cast<SVDocumentViewController>(shown);
  ASSERT_TRUE(screen) << "the new document is shown";
  EXPECT_EQ(screen->doc()->fileURL().path(), saved->path());
  EXPECT_TRUE(screen->newDoc());
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return screen->isShowingPages(); }, kTimeout));
  // One scan is one document for the rating prompt, whatever its pages.
  auto defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->integerForKey(kSVNumberOfScansKey), 1);
  EXPECT_GT(defaults->doubleForKey(kSVLastScanTimestampKey), 0);

  auto document = std::make_shared<SVDocument>(*saved);
  std::optional<bool> opened;
  document->openWithCompletionHandler([&](bool ok) { opened = ok; });
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return opened.has_value(); }, kTimeout));
  ASSERT_TRUE(*opened);
  ASSERT_EQ(document->numberOfPages(), 2);
  for (long page = 0; page < 2; ++page) {
    auto corners = document->getCornersForPage(page);
    ASSERT_TRUE(corners) << "page " << page;
    const Quadrilateral& q = found[page];
    const CGPoint expected[4] = {q.topLeft, q.topRight, q.bottomRight, q.bottomLeft};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR((*corners)[i].x, expected[i].x, 1e-5) << "page " << page << " corner " << i;
      EXPECT_NEAR((*corners)[i].y, 1 - expected[i].y, 1e-5) << "page " << page << " corner " << i;
    }
  }
  std::optional<bool> closed;
  SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(document, [&](bool) { closed = true; });
  MainRunLoop::runUntil([&] { return closed.has_value(); }, kTimeout);
}
