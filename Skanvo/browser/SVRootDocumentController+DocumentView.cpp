// The browser as the document view's delegate: what the view reports (closed, emptied, renamed,
// changed pages to upload, shared, a new document from pages) brought into the list, its cached
// entries, the upload-status registry and the cloud. Main queue, except the removal of an
// emptied package (global queue, under file coordination).
#include <filesystem>

#include "Skanvo/browser/SVDocumentViewController.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileCoordinator.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UINavigationController.h"

namespace fs = std::filesystem;

// Takes the document screen away in the way it was shown: popped when it is the top of a
// navigation stack with something beneath it, dismissed when it was presented, and left where it
// is otherwise. The completion runs in all three cases, so a caller can hang its follow-up work on
// it without knowing how the screen came up.
void SVRootDocumentController::closeDocumentView(SVDocumentViewController& controller,
                                                 std::function<void()> completion) {
  // The completion is posted to the main queue rather than called here, so it runs after
  // closeDocumentView has returned, even when nothing had to be closed. A null completion is
  // accepted. In the pop case it does not wait for the animation to end.
  auto finish = [completion = std::move(completion)] {
    if (completion) DispatchQueue::main()->async(completion);
  };
  auto* navigation = controller.navigationController();
  // Both tests matter: a root screen has nothing beneath it to go back to, and a pop while another
  // screen is on top would take that one away instead.
  if (navigation && navigation->viewControllers().size() > 1 && navigation->topViewController().get() == &controller) {
    navigation->popViewControllerAnimated(true);
    finish();
    return;
  }
  if (controller.presentingViewController()) {
    controller.dismissViewControllerAnimatedCompletion(true, [finish] { finish(); });
    return;
  }
  // Shown on a screen of its own (not by this browser): nothing to take away.
  finish();
}

// Expects the row the entry had before its date or name changed the order; the sort happens here.
// With newest first, an entry at row 3 that was just changed sorts to row 0, so its tile moves
// from 3 to 0 and row 0 is then reloaded. If the entry is no longer in the list, the old row
// stands in for the new one.
void SVRootDocumentController::resortAndMoveTile(const SVFileRepresentationPtr& entry, long oldRow) {
  fileList_ = sortedFileList();
  const long newRow = rowOfEntry(entry.get()).value_or(oldRow);
  // The list is already sorted by now, so a browser whose view has not been loaded still holds the
  // right order and skips only the tile work.
  if (!isViewLoaded()) return;
  const auto from = NSIndexPath::indexPathForItemInSection(oldRow, 1);
  const auto to = NSIndexPath::indexPathForItemInSection(newRow, 1);
  collectionView()->performBatchUpdatesCompletion([&] { collectionView()->moveItemAtIndexPathToIndexPath(from, to); },
                                                  nullptr);
  // A move carries the tile along with its old content; the reload makes the cell read the entry's
  // new name, date and preview. It uses the new row because the batch above has ended.
  collectionView()->reloadItemsAtIndexPaths({to});
}

// An unchanged document only needs its screen closed. After a change the tile is refreshed as the
// completion of the close, and where an import date is still recorded the package is first saved
// without it. A failed save is logged and the screen closes all the same.
void SVRootDocumentController::documentViewControllerWithChange(SVDocumentViewController& controller, bool changed) {
  auto document = controller.doc();
  if (!changed || !document) {
    closeDocumentView(controller, nullptr);
    return;
  }
  const URL url = document->fileURL();
  // The save may report back after the browser or the document screen has gone. Weak pointers let
  // the handler do nothing then, instead of keeping either alive.
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  std::weak_ptr<SVDocumentViewController> view = controller.sharedAs<SVDocumentViewController>();
  auto refresh = [weak, url] {
    if (auto self = weak.lock()) self->updateModifedItemRep(url);
  };
  if (!document->modifiedDateAtImport()) {
    closeDocumentView(controller, refresh);
    return;
  }
  // The date recorded at import stands only until the document's first change.
  document->deleteModifiedDateAtImport();
  // The close waits for this save because the refresh reads the package folder's date, and saving
  // sets that date anew. Refreshing first would cache the entry with a date that the save then
  // overtakes.
  document->saveWithCompletionHandler([weak, view, refresh](bool saved) {
    if (!saved) SK_LOG_WARN("the document could not be saved without its import date");
    auto self = weak.lock();
    auto controller = view.lock();
    if (self && controller) self->closeDocumentView(*controller, refresh);
  });
}

// Brings one tile up to date after its package changed on disk: cached files dropped, date read
// again, entry cached anew, tile moved to its sorted place. The old row has to be read before
// resortAndMoveTile sorts the list. If the folder's attributes cannot be read, the entry keeps its
// former date.
void SVRootDocumentController::updateModifedItemRep(const URL& url) {
  auto entry = entryForURL(url);
  if (!entry) return;
  const long oldRow = rowOfEntry(entry.get()).value_or(0);
  removeCachesOfEntry(*entry);  // a new preview is made when the tile shows again
  if (auto attributes = NSFileManager::attributesOfItemAtPath(url.path())) entry->setModificationDate(attributes->modificationDate);
  if (auto archived = entry->archive(); !archived) SK_LOG_DEBUG("entry not cached: {}", archived.error().message);
  resortAndMoveTile(entry, oldRow);
}

// Upload records go first, then the screen, then the package and its tile. The package is removed
// on a background queue while the tile goes on the main queue without waiting for it, so a failed
// removal shows only in the log.
void SVRootDocumentController::documentViewControllerDidFinishByDeletingAllPages(SVDocumentViewController& controller) {
  auto document = controller.doc();
  if (!document) return;
  const URL url = document->fileURL();
  SVDocumentHelper::sharedHelper()->removeAllUploadStatusForFileName(url.lastPathComponent());
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  closeDocumentView(controller, [weak, url] {
    // Coordination can wait for others that are using the package, which would freeze the
    // interface on the main queue. The block captures only the URL, so the removal goes ahead even
    // if the browser is gone by then.
    DispatchQueue::global(DispatchQoS::Default)->async([url] {
      NSFileCoordinator coordinator;
      auto coordinated = coordinator.coordinateWritingItemAtURL(url, [](const URL& item) {
        if (auto removed = NSFileManager::removeItemAtPath(item.path()); !removed)
          SK_LOG_WARN("the emptied document could not be removed: {}", removed.error().message);
      });
      if (!coordinated) SK_LOG_WARN("the emptied document could not be removed: {}", coordinated.error().message);
    });
    auto self = weak.lock();
    if (!self) return;
    auto entry = self->entryForURL(url);
    if (!entry) return;
    const long row = self->rowOfEntry(entry.get()).value_or(0);
    self->removeCachesOfEntry(*entry);
    // The list shrinks before the collection view hears of the deletion, because the view asks for
    // the number of items again and expects exactly one fewer.
    self->fileList_.erase(self->fileList_.begin() + row);
    if (self->isViewLoaded()) {
      self->collectionView()->deleteItemsAtIndexPaths({NSIndexPath::indexPathForItemInSection(row, 1)});
      if (self->fileList_.empty()) self->addHelpViews();
    }
  });
}

bool SVRootDocumentController::documentViewcontrollerShouldRenameDocument(SVDocumentViewController& controller,
                                                                         const std::string& name) {
  auto document = controller.doc();
  return document && shouldRenameFileAtURLToName(document->fileURL(), name);
}

// The package already lies at the new URL; this brings the list, the cache and the cloud after it.
// The cached archive is filed under the package's file name, so the old one is deleted by the old
// name before the entry takes the new URL and is archived again. Left behind, it would be picked
// up by a later document with the old name.
void SVRootDocumentController::documentViewControllerDidRenameFileWithURLToNewURL(SVDocumentViewController& controller,
                                                                                 const URL& oldURL, const URL& newURL) {
  auto entry = entryForURL(oldURL);
  if (!entry) return;
  const long oldRow = rowOfEntry(entry.get()).value_or(0);
  if (auto cached = AppHome::checkedJoin(SVListCacheFolder(kSVFileRepresentationArchiveFolderName), oldURL.lastPathComponent())) {
    SK_LOG_DEBUG("debug - deleting file rep from {}", cached->string());
    if (NSFileManager::fileExistsAtPath(*cached)) (void)NSFileManager::removeItemAtPath(*cached);
  }
  // The date is held over the change of name and URL and put back, so a rename leaves the entry's
  // place in a list sorted by date as it was.
  const auto date = entry->modificationDate();
  entry->setFileName(fs::path(newURL.path()).stem().string());
  entry->setUrl(newURL);
  entry->setModificationDate(date);
  if (auto archived = entry->archive(); !archived) SK_LOG_DEBUG("entry not cached: {}", archived.error().message);
  resortAndMoveTile(entry, oldRow);
  auto document = controller.doc();
  // The cloud rename needs a document object; when the screen has none left, one is made from the
  // new URL, since the old path no longer exists.
  renameDocumentInCloudOldURLNewURL(document ? document : std::make_shared<SVDocument>(newURL), oldURL, newURL);
}

void SVRootDocumentController::documentViewControllerUploadPDFToAccounts(SVDocumentViewController& controller,
                                                                         const std::vector<HXCloudAccountPtr>& accounts) {
  // The two flags follow the order in the method's name: force the upload, true, and compare the
  // local hash, false.
  uploadDocumentForCloudAccountsForceUploadCompareLocalHash(controller.doc(), accounts, true, false);
}

void SVRootDocumentController::documentViewControllerDidShareDocuments(SVDocumentViewController&,
                                                                       const std::vector<URL>& documents) {
  markDocumentsShared(documents);
}

// Finds each entry by exact URL equality, not by the normalised path that entryForURL uses, and
// skips URLs that are not in the list. The flag is archived at once so that it outlasts this list,
// which the next build reads from the cache.
void SVRootDocumentController::markDocumentsShared(const std::vector<URL>& documents) {
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  for (const auto& url : documents) {
    SVFileRepresentationPtr entry;
    for (const auto& candidate : fileList_) {
      if (candidate->url() && *candidate->url() == url) {
        entry = candidate;
        break;
      }
    }
    if (!entry) continue;
    entry->setIsShared(true);
    if (auto archived = entry->archive(); !archived) SK_LOG_DEBUG("entry not cached: {}", archived.error().message);
    // The row is looked up when the block runs, not now: the list may have been sorted, filtered
    // or rebuilt in between, and an entry that has left it reloads nothing.
    DispatchQueue::main()->async([weak, entry] {
      auto self = weak.lock();
      if (!self || !self->isViewLoaded()) return;
      if (auto row = self->rowOfEntry(entry.get()))
        self->collectionView()->reloadItemsAtIndexPaths({NSIndexPath::indexPathForItemInSection(*row, 1)});
    });
  }
}

void SVRootDocumentController::documentViewControllerDidCreateDocumentFromExistingToNewURL(SVDocumentViewController&,
                                                                                          const URL&) {
  // A document made from existing pages counts as a new one for the rating prompt, whose one-hour
  // window is measured from this time.
  NSUserDefaults::standardUserDefaults()->setDoubleForKey(currentTime(), kSVLastScanTimestampKey);
  updateFileList();
}

// Has to run before the first document is opened: until a factory is set,
// checkAndPerformSegueWithIdentifierSender logs a warning and returns false. The browser becomes
// the screen's delegate here, which is how the callbacks in this file come to be called.
void SVRegisterDocumentScreenWithBrowser() {
  SVRootDocumentController::setDocumentScreenFactory(
      [](const SVDocumentPtr& document, bool newDoc, const SVRootDocumentControllerPtr& browser) -> UIViewControllerPtr {
        auto screen = std::make_shared<SVDocumentViewController>();
        screen->setDoc(document);
        screen->setNewDoc(newDoc);
        screen->setDelegate(std::static_pointer_cast<SVDocumentViewControllerDelegate>(browser));
        return screen;
      });
}
