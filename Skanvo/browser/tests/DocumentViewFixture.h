// Skanvo/browser/tests/DocumentViewFixture.h — documents whose pages can be told apart (page n
// has the paper width n), and the document screen opened on one as the browser opens it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Skanvo/browser/SVDocumentViewController.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/imageio/ImageIO.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace docview_test {

namespace fs = std::filesystem;

// A w × h JPEG of one grey.
inline fs::path writeJPEG(const fs::path& path, int w, int h) {
  auto bitmap = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) (*bitmap)->setPixel(x, y, SKComposeRGBA(120, 120, 120, 255));
  auto jpeg = SKEncodeJPEG(**bitmap, 0.9);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
  return path;
}

// Turns an operation with a completion callback into a plain call by running the main loop until
// the callback fires. A timeout is a test failure and yields false; a callback reporting false is
// merely returned, so callers that need success wrap the call in EXPECT_TRUE.
inline bool wait(const std::function<void(std::function<void(bool)>)>& op) {
  std::optional<bool> result;
  op([&](bool ok) { result = ok; });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return result.has_value(); }, 20));
  return result.value_or(false);
}

// Makes "<name>.skanvo" in the documents folder with `pages` pages; page n (from 1) has the
// paper size n × 11 inches and the three finished images. Returns its URL.
inline URL makeDocument(const std::string& name, int pages, const std::optional<std::string>& password = std::nullopt,
                        int w = 60, int h = 80) {
  // This is the app's own documents folder, so the browser lists the packages made here.
  const fs::path folder = CloudManager::sharedManager().documentsDirectoryURL().path();
  const fs::path jpeg = writeJPEG(AppHome::temporaryDirectory() / (name + "-page.jpg"), w, h);
  const URL url = URL::fileURLWithPath((folder / (name + ".skanvo")).string(), true);
  auto doc = std::make_shared<SVDocument>(url);
  doc->setupEmptyDocument();
  for (int n = 1; n <= pages; ++n) {
    // The width follows n and not the index, so a page keeps its mark when it moves. Three pages
    // give the marks {1, 2, 3}; with the second deleted, {1, 3} remain.
    long i = doc->addPage().value();
    for (const char* type : {kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview})
      EXPECT_TRUE(doc->setImageURLOfTypeForPage(URL::fileURLWithPath(jpeg.string()), type, i).ok());
    doc->setPaperSizeOfUnitsForPage(CGSizeMake(n, 11), "inches", i);
  }
  if (password) doc->setPassword(*password);
  // Saved and closed before returning, so that a test can open the package through another
  // SVDocument.
  EXPECT_TRUE(wait([&](auto c) { doc->saveToURLForSaveOperationCompletionHandler(url, UIDocumentSaveOperation::ForCreating, c); }));
  EXPECT_TRUE(wait([&](auto c) { doc->closeWithCompletionHandler(c); }));
  return url;
}

// The pages' marks (paper widths) of the package as saved on disk.
inline std::vector<int> savedMarks(const URL& url) {
  // Reads through a new document object, so edits that were not saved do not show. Compare
  // Screen::marks(), which reads the open document in memory.
  auto doc = std::make_shared<SVDocument>(url);
  EXPECT_TRUE(wait([&](auto c) { doc->openWithCompletionHandler(c); }));
  std::vector<int> marks;
  for (long i = 0; i < doc->numberOfPages(); ++i) marks.push_back(static_cast<int>(doc->getPaperSizeForPage(i).width));
  wait([&](auto c) { doc->closeWithCompletionHandler(c); });
  return marks;
}

// Stands in for the browser and notes what the screen reports without acting on it: no pop, no
// deletion, no upload.
class Events : public SVDocumentViewControllerDelegate {
 public:
  // Empty until the screen asks to be left, which tells "not left" from "left without a change".
  std::optional<bool> leftWithChange;
  int emptied = 0;
  // Counts requests, not accounts or pages, so one command that changes several pages should add
  // one.
  int uploads = 0;
  std::vector<URL> newDocuments;
  void documentViewControllerWithChange(SVDocumentViewController&, bool changed) override { leftWithChange = changed; }
  void documentViewControllerDidFinishByDeletingAllPages(SVDocumentViewController&) override { ++emptied; }
  void documentViewControllerUploadPDFToAccounts(SVDocumentViewController&, const std::vector<HXCloudAccountPtr>&) override {
    ++uploads;
  }
  void documentViewControllerDidCreateDocumentFromExistingToNewURL(SVDocumentViewController&, const URL& u) override {
    newDocuments.push_back(u);
  }
};

// The screen on `url` in a window, as the browser shows it; waits for the opening.
struct Screen {
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
  SVDocumentViewControllerPtr vc = std::make_shared<SVDocumentViewController>();
  // Held here so that the delegate is still alive while the destructor lets go of the controller.
  std::shared_ptr<Events> events = std::make_shared<Events>();

  explicit Screen(const URL& url) : Screen(std::make_shared<SVDocument>(url)) {}
  explicit Screen(const SVDocumentPtr& document) {
    vc->setDoc(document);
    vc->setDelegate(events);
    window->setRootViewController(UINavigationController::initWithRootViewController(vc));
    window->makeKeyAndVisible();
    // Opening may end in pages, an error or a password prompt, and each ends the wait. The outcome
    // is not checked here, since tests of locked and missing documents expect the other two.
    MainRunLoop::runUntil([&] { return vc->isShowingPages() || vc->openError() || vc->passwordPrompt(); }, 20);
    MainRunLoop::drainUntilIdle(1);
  }
  // Takes the controller out of the window before releasing it, then runs what is still queued, so
  // that a second Screen in the same test starts undisturbed.
  ~Screen() {
    window->setRootViewController(nullptr);
    vc.reset();
    MainRunLoop::drainUntilIdle(2);
  }
  // Saves and page commands count as pending operations; the extra drain runs callbacks queued as
  // the last one ended.
  void settle() {
    MainRunLoop::runUntil([&] { return vc->pendingOperations() == 0; }, 30);
    MainRunLoop::drainUntilIdle(1);
  }
  // Rows count from 0, so page 2 is row 1. The result is false when the current mode does not let
  // pages be selected.
  bool tapPage(long row) { return vc->collectionView()->simulateTapItemAtIndexPath(NSIndexPath::indexPathForItemInSection(row, 0)); }
  std::vector<int> marks() const {
    std::vector<int> m;
    for (long i = 0; i < vc->doc()->numberOfPages(); ++i) m.push_back(static_cast<int>(vc->doc()->getPaperSizeForPage(i).width));
    return m;
  }
};

class DocumentViewTest : public ::testing::Test {
 protected:
  void SetUp() override { SVAppDelegate::configureUserDefaults(); }
  // As a member it is constructed before SetUp() runs, so the defaults are configured with the
  // temporary home already in place.
  TempHome home_;
};

}  // namespace docview_test
