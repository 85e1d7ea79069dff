// The document screen's side of the scanner: scanning more pages into the shown document and
// making one page again (from its original with its corners, or from another photo).
//
// Every save of a scan is checked. A failed one reads the document back from its package (the
// package itself is never half-written, see SVDocument.h), so the screen, the package and any
// later save agree on the document as it was, and the user is told.
#include <filesystem>

#include "HXScanner/HXScannerError.h"
#include "Skanvo/browser/SVDocumentViewController.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/browser/SVScannerResultsImport.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIAlertController.h"

namespace fs = std::filesystem;

namespace {

// Every failed scan outcome is built here, and the code matters as much as the text: endScan keeps
// the scanner's files only for SVDocumentScanSaveError and removes them for the other codes.
NSError scanError(long code, const std::string& message) { return NSError(kSVDocumentScanErrorDomain, code, message); }

}  // namespace

// A tap while something is presented is spent on dismissing it. The scanner opens only when
// nothing covers the screen, with batch mode on and no input files.
void SVDocumentViewController::userClickedAdd() {
  if (dismissPresented()) return;
  presentScannerWithFilesEnableBatch(HXDocumentScannerTypeCamera, {}, true);
}

// Chooses what the scanner starts from: the page's original if its file exists, else a copy of the
// enhanced image. With neither file on disk nothing happens, and no scan state has been touched.
void SVDocumentViewController::userClickedReprocess() {
  if (!doc_ || !showingPages_) return;
  const long i = currentIndex();
  auto original = doc_->imageURLOfTypeForPage(kSVImageTypeOriginal, i);
  auto enhanced = doc_->imageURLOfTypeForPage(kSVImageTypeEnhanced, i);
  if (original && NSFileManager::fileExistsAtPath(original->path())) {
    HXScannerItem item = HXScannerItem::withFile(*original);
    // The corners are read by fixed index 0 to 3, so a stored list of any other length is passed
    // over and the item goes to the scanner without them.
    if (auto stored = doc_->getCornersForPage(i); stored && stored->size() == 4)
      item.corners = HXCorners{(*stored)[0], (*stored)[1], (*stored)[2], (*stored)[3]};
    reprocessShownPageWithItem(item, false);
  } else if (enhanced && NSFileManager::fileExistsAtPath(enhanced->path())) {
    // The scanner writes its pages beside its input: it works on a copy, never on the package.
    const fs::path copy = AppHome::temporaryDirectory() / (NSUUID::UUIDString() + ".jpg");
    // A failed copy ends here, before reprocessShownPageWithItem has set its flags, so there is
    // nothing to undo.
    if (auto copied = NSFileManager::copyItemAtPathToPath(enhanced->path(), copy); !copied) {
      SK_LOG_ERROR("the page could not be copied for cropping: {}", copied.error().message);
      return;
    }
    reprocessShownPageWithItem(HXScannerItem::withFile(URL::fileURLWithPath(copy.string())), false);
  }
}

void SVDocumentViewController::reprocessShownPageFromPhoto(const URL& photo) {
  if (!doc_ || !showingPages_) return;
  reprocessShownPageWithItem(HXScannerItem::withFile(photo), true);
}

// The flags are set before presenting because presentScannerWithFilesEnableBatch reads
// isReprocessing_ to number the page, and the delegate calls read both later. If no scanner opens,
// no delegate call will clear them, so they are cleared here; otherwise the next ordinary scan
// would be taken for a reprocessed page.
void SVDocumentViewController::reprocessShownPageWithItem(const HXScannerItem& item, bool fromNewPhoto) {
  isReprocessing_ = true;
  reprocessFromNewPhoto_ = fromNewPhoto;
  if (!presentScannerWithFilesEnableBatch(HXDocumentScannerTypeFiles, {item}, false)) {
    isReprocessing_ = false;
    reprocessFromNewPhoto_ = false;
  }
}

// Returns null when no scanner could be made, before the delegate, the numbering or
// lastScanOutcome_ is touched. Otherwise the result arrives later through the delegate methods
// below.
HXDocumentScannerControllerPtr SVDocumentViewController::presentScannerWithFilesEnableBatch(
    int type, const std::vector<HXScannerItem>& files, bool enableBatch) {
  SVScannerSettings settings = SVRootDocumentController::scannerSettingsForSourceType(type);
  settings.batchMode = enableBatch;
  settings.previewWidth = settings.previewHeight = 0;  // the scanner's own preview size
  auto scanner = SVMakeScannerController(type, settings);
  if (!scanner) {
    SK_LOG_ERROR("the scanner could not be opened");
    return nullptr;
  }
  scanner->setScannerDelegate(
      std::static_pointer_cast<HXDocumentScannerControllerDelegate>(sharedAs<SVDocumentViewController>()));
  // The scanner numbers its pages after the shown page, or after the last one; a page made
  // again keeps its own number. Photos given for new pages count as new, like the camera's.
  const long given = isReprocessing_ ? static_cast<long>(files.size()) : 0;
  // With 5 pages and index 2 shown, adding gives offset 3 and 5 existing pages. Making that page
  // again gives offset 2 and 4 existing pages, because the page itself is taken out of both
  // numbers.
  const long count = doc_ ? doc_->numberOfPages() : 0;
  if (state_ == SVDocumentViewModeFullPage) {
    scanner->setStartPageOffset(currentIndex() - given + 1);
    scanner->setNumberOfExistingPages(count - given);
  } else {
    scanner->setStartPageOffset(count);
    scanner->setNumberOfExistingPages(count);
  }
  if (!files.empty()) scanner->setImagesToProcess(files);
  // Cleared so that an earlier scan's outcome is not read as this one's; endScan fills it again.
  lastScanOutcome_.reset();
  scanner->setModalPresentationStyle(UIModalPresentationFullScreen);
  presentViewControllerAnimatedCompletion(scanner, true, nullptr);
  return scanner;
}

// Both flags are cleared even for an ordinary scan, so that the next one starts clean. Nothing was
// added to the document, so there is nothing to read back.
void SVDocumentViewController::documentScannerControllerDidCancel(HXDocumentScannerController&) {
  isReprocessing_ = false;
  reprocessFromNewPhoto_ = false;
  endScan(scanError(SVDocumentScanCancelledError, "The scan was cancelled; the document is unchanged."), nullptr);
}

void SVDocumentViewController::documentScannerControllerDidFinishWithResults(
    HXDocumentScannerController&, const std::vector<HXScannerPageResult>& results) {
  // Recognized text belongs to the page as it was, so it is hidden before pages change. Outside
  // full-page mode this does nothing.
  toggleOCRView(true);
  if (isReprocessing_) {
    if (results.empty()) {
      isReprocessing_ = false;
      endScan(scanError(SVDocumentScanNoPageError, "The page could not be made; it is unchanged."), nullptr);
      return;
    }
    finishReprocessingPage(results.front());
    return;
  }
  // New pages go behind the shown page, or to the end in the other modes: with 5 pages and index 2
  // shown, the first new page gets index 3, from the list index 5.
  insertPagesAtIndex(results, state_ == SVDocumentViewModeFullPage ? currentIndex() + 1 : doc_->numberOfPages());
}

// Replaces the shown page in place. The index and the photo flag are copied first and the members
// cleared at once, so each return below leaves them reset and the asynchronous save still refers
// to the same page after any scrolling.
void SVDocumentViewController::finishReprocessingPage(const HXScannerPageResult& result) {
  const long i = currentIndex();
  const bool fromNewPhoto = reprocessFromNewPhoto_;
  isReprocessing_ = false;
  reprocessFromNewPhoto_ = false;
  if (auto failed = HXScannerPageResultError(result)) {
    endScan(scanError(SVDocumentScanNoPageError, "The page could not be made; it is unchanged: " + failed->message),
            nullptr);
    return;
  }
  const bool had = doc_->originalsExistForPage(i);
  if (!had) {
    // The page needs a place for an original before the data call can fill it. This failure ends
    // the scan without a read-back, unlike the next one, where the wrapper may already have been
    // added in memory.
    if (auto made = doc_->addOriginalWrapperAtPage(i); !made) {
      SK_LOG_ERROR("page {} not changed: {}", i + 1, made.error().message);
      endScan(scanError(SVDocumentScanSaveError, "The page could not be changed; it is unchanged."), nullptr);
      return;
    }
  }
  // A page keeps the original it was cropped from; one without, or one made from another photo,
  // takes the image the scanner started from.
  if (auto filled = doc_->addDataToPageSaveOriginal(result, i, !had || fromNewPhoto); !filled) {
    SK_LOG_ERROR("page {} not changed: {}", i + 1, filled.error().message);
    revertScanAfterFailedSave("The page could not be changed; it is unchanged.");
    return;
  }
  // Only the one cell is reloaded, since the number of pages is the same as before. The index is
  // captured by value because the handler outlives this call.
  saveScannedPages("The page could not be saved; the document is unchanged.", [i](SVDocumentViewController& self) {
    self.collectionView()->reloadItemsAtIndexPaths({NSIndexPath::indexPathForItemInSection(i, 0)});
    self.endScan(SVDocumentScanOutcome{{i}, {}}, nullptr);
  });
}

// Adds the usable results one after another, then saves once for all of them. A result the scanner
// marks as failed is noted in the outcome and skipped, while a failure of the document itself
// undoes the whole batch.
void SVDocumentViewController::insertPagesAtIndex(const std::vector<HXScannerPageResult>& results, long index) {
  const bool keep = NSUserDefaults::standardUserDefaults()->boolForKey("SavesOriginalImages");
  SVDocumentScanOutcome outcome;
  std::vector<NSIndexPath> paths;
  for (const HXScannerPageResult& result : results) {
    if (auto failed = HXScannerPageResultError(result)) {
      outcome.failedPages.push_back(*failed);
      continue;
    }
    // The position counts pages added, not results seen, so a failed result leaves no gap: from
    // index 3, good, failed, good gives pages 3 and 4.
    auto added = doc_->addPageAtIndex(index + static_cast<long>(paths.size()));
    Result<void> filled = added ? doc_->addDataToPageSaveOriginal(result, *added, keep) : added.error();
    if (!filled) {
      // Nothing could be added to this document: the pages added so far go with the rest.
      SK_LOG_ERROR("the new pages not added: {}", filled.error().message);
      revertScanAfterFailedSave("The new pages could not be added; the document is unchanged.");
      return;
    }
    const long page = *added;
    outcome.pages.push_back(page);
    paths.push_back(NSIndexPath::indexPathForItemInSection(page, 0));
  }
  // Nothing was added, so there is no save and no read-back. An empty list of failures here means
  // that the scanner delivered no results at all.
  if (paths.empty()) {
    endScan(outcome.failedPages.empty() ? scanError(SVDocumentScanNoPageError, "No page was scanned.")
                                        : scanError(SVDocumentScanNoPageError, "No page could be made: " +
                                                                                   outcome.failedPages.front().message),
            nullptr);
    return;
  }
  saveScannedPages("The new pages could not be saved; the document is unchanged.",
                   [paths, outcome](SVDocumentViewController& self) {
                     // The document already holds the new pages, so the count the data source
                     // returns matches these insertions. The layout pass that follows places the
                     // new cells before the view scrolls to the last one.
                     self.collectionView()->insertItemsAtIndexPaths(paths);
                     self.collectionView()->layoutIfNeeded();
                     self.collectionView()->scrollToItemAtIndexPathAtScrollPositionAnimated(
                         paths.back(),
                         static_cast<UICollectionViewScrollPosition>(UICollectionViewScrollPositionCenteredHorizontally |
                                                                     UICollectionViewScrollPositionCenteredVertically),
                         false);
                     std::weak_ptr<SVDocumentViewController> again = self.sharedAs<SVDocumentViewController>();
                     // The title waits for the dismissal because updatePageNumberInTitle does
                     // nothing while the view is in no window, as can be the case under a
                     // full-screen scanner.
                     self.endScan(outcome, [again] {
                       if (auto me = again.lock()) me->updatePageNumberInTitle();
                     });
                   });
}

// The common end of both kinds of scan. The upload and the saved callback run only after a
// successful save; a failed one goes to revertScanAfterFailedSave with the given message. If the
// screen is gone by then, neither happens.
void SVDocumentViewController::saveScannedPages(const std::string& failure,
                                                std::function<void(SVDocumentViewController&)> saved) {
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  saveDocumentWithCompletionHandler([weak, failure, saved = std::move(saved)](const Result<void>& ok) {
    auto self = weak.lock();
    if (!self) return;
    if (!ok) {
      self->revertScanAfterFailedSave(failure);
      return;
    }
    self->uploadPdf();
    saved(*self);
  });
}

// Rereads the document from its own URL to drop the unsaved pages from memory, then reloads every
// cell. The reload and the end of the scan follow even if the reading fails, so the scanner never
// stays open. The alert is shown after the dismissal, when the scanner no longer occupies the
// presentation, and only if the view is still in a window.
void SVDocumentViewController::revertScanAfterFailedSave(const std::string& message) {
  beginOperation();
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  doc_->revertToContentsOfURLCompletionHandler(doc_->fileURL(), [weak, message](bool reverted) {
    auto self = weak.lock();
    if (!self) return;
    self->endOperation();
    if (!reverted) SK_LOG_ERROR("the document could not be read back after a failed save");
    self->collectionView()->reloadData();
    self->endScan(scanError(SVDocumentScanSaveError, message), [weak, message] {
      auto me = weak.lock();
      if (!me || !me->view()->window()) return;
      auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(std::string("Error"), message,
                                                                                    UIAlertControllerStyleAlert);
      alert->addAction(UIAlertAction::actionWithTitleStyleHandler("OK", UIAlertActionStyleCancel, nullptr));
      me->presentViewControllerAnimatedCompletion(alert, true, nullptr);
    });
  });
}

// The single way out of a scan, successful or not. The outcome is stored and afterDismissal run
// only once the scanner has been dismissed, or at once if none is presented.
void SVDocumentViewController::endScan(Result<SVDocumentScanOutcome> outcome, std::function<void()> afterDismissal) {
  if (!outcome) SK_LOG_ERROR("{}", outcome.error().message);
  // The scan's files go once its pages are saved or nothing is to be saved; after a failed save
  // they stay for the next start.
  const bool dropScanFiles = outcome || outcome.error().code != SVDocumentScanSaveError;
  beginOperation();
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  auto finished = [weak, outcome = std::move(outcome), afterDismissal = std::move(afterDismissal)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    self->endOperation();
    self->lastScanOutcome_ = std::move(outcome);
    if (afterDismissal) afterDismissal();
  };
  // The cast makes sure that only a scanner is dismissed; any other presented controller stays.
  if (auto scanner = std::dynamic_pointer_cast<HXDocumentScannerController>(presentedViewController())) {
    if (dropScanFiles) scanner->removeIntermediateFiles();
    dismissViewControllerAnimatedCompletion(true, std::move(finished));
  } else {
    finished();
  }
}

// Stored the moment it is chosen, so the choice outlasts a scan that is cancelled afterwards. The
// processing option below works the same way.
void SVDocumentViewController::documentScannerControllerDidSelectPaperSize(HXDocumentScannerController&,
                                                                           HXPaperSize size) {
  SVStoreSelectedPaperSize(size);
}

void SVDocumentViewController::documentScannerControllerDidSelectProcessingOption(HXDocumentScannerController&,
                                                                                  HXProcessingOption option) {
  SVStoreSelectedProcessingOption(option);
}

// Only logs. Whether a page is usable is decided later, from its own result in
// finishReprocessingPage and insertPagesAtIndex.
void SVDocumentViewController::documentScannerControllerDidProcessImageWithError(HXDocumentScannerController&,
                                                                                 UIImagePtr,
                                                                                 std::optional<NSError> error) {
  // No crash reporter on this platform: the log keeps it.
  if (error) SK_LOG_ERROR("a page could not be processed: {}", error->message);
}
