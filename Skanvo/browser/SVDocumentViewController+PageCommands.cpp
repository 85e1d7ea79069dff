// The page commands of the document screen: rotate, delete, copy, paste, separate and reorder.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/NSFileManager+HXBase.h"
#include "Skanvo/browser/SVDocumentPageItemCell.h"
#include "Skanvo/browser/SVDocumentViewController.h"
#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/HXFileHelpers.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/core/SVDocumentName.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIPopoverPresentationController.h"

namespace fs = std::filesystem;

namespace {

// Carries out the page commands on the open document and on the pasteboard that passes pages
// between documents. Copy and separate share one path that builds a new package from the selected
// rows; copy then leaves a record naming that package, which paste checks, opens and reads.
// Changes to the open document are made in memory first and saved afterwards, except that rotation
// reports through its own completion. Callbacks hold the screen weakly, and lastCommandResult_
// keeps the outcome of rotate, copy, separate and paste. The clipboard packages have a limited age
// and are cleared before a copy or paste.
constexpr const char* kPackageExtension = "skanvo";
constexpr const char* kClipboardName = "clipboard.skanvo";
constexpr const char* kRecordClass = "SVCopiedPagesRecord";

// The copied-pages record: the clipboard package and the indexes of its pages, in copy order.
class CopiedPagesRecord : public NSCoding {
 public:
  CopiedPagesRecord(URL from, std::vector<long> pages) : from_(std::move(from)), pages_(std::move(pages)) {}
  std::string className() const override { return kRecordClass; }
  // The two keys written here are the ones the decoder in registerOnce() demands, so both sides
  // must change together.
  void encodeWithCoder(PlistDictionary& coder) const override {
    coder[kSVCopyPagesFromDocumentKey] = from_;
    PlistArray pages;
    for (long p : pages_) pages.emplace_back(p);
    coder[kSVCopyPagesPagesKey] = std::move(pages);
  }
  const URL& from() const { return from_; }
  const std::vector<long>& pages() const { return pages_; }

  static void registerOnce() {
    // Must have run before a record is unarchived; heldCopy() sees to that. Repeated calls do
    // nothing.
    if (NSCoding::isClassRegistered(kRecordClass)) return;
    NSCoding::registerClass(kRecordClass, [](const PlistDictionary& fields) -> std::shared_ptr<NSCoding> {
      auto from = fields.find(kSVCopyPagesFromDocumentKey);
      auto pages = fields.find(kSVCopyPagesPagesKey);
      // The archive comes from a pasteboard, so its shape is checked strictly: a missing key, too
      // many fields, a wrong type or a negative index gives no record at all, not a partial one.
      if (from == fields.end() || pages == fields.end() || fields.size() > 3) return nullptr;
      const URL* url = from->second.asURL();
      const PlistArray* list = pages->second.asArray();
      if (!url || !list) return nullptr;
      std::vector<long> indexes;
      for (const PlistValue& v : *list) {
        auto n = v.asInteger();
        // Only the lower bound can be checked here. Whether an index lies within the package is
        // found out in copyPagesHelperFromDocument(), once the package is open.
        if (!n || *n < 0) return nullptr;
        indexes.push_back(*n);
      }
      return std::make_shared<CopiedPagesRecord>(*url, std::move(indexes));
    });
  }

 private:
  URL from_;
  std::vector<long> pages_;
};

// A clipboard package the app made itself: a "*.skanvo" folder directly inside the app's private
// temporary folder, not a link. Anything else on the pasteboard is not opened.
// Copied pages outlive the run that copied them (each run's temporary folder is its own and is
// removed after it ends), so the clipboard packages live beside the pasteboards, private to the user.
fs::path clipboardDirectory() {
  fs::path folder = AppHome::libraryDirectory() / "Pasteboards";
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Replaces whatever permissions the folder had, so that only its owner can enter, also when it
  // existed before.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  return folder;
}

// Guards both opening and deleting, because the address may come from a pasteboard record. The
// package must lie directly in the clipboard folder; one level deeper already fails.
bool isOwnClipboardPackage(const URL& url) {
  if (!url.isFileURL() || url.pathExtension() != kPackageExtension) return false;
  std::error_code ec;
  fs::path path = fs::path(url.path()).lexically_normal();
  // A path with a closing slash has an empty last part: "/a/b.skanvo/" becomes "/a/b.skanvo".
  // Otherwise parent_path() would give the package itself, and the link test would follow the
  // link.
  if (path.filename().empty()) path = path.parent_path();
  // The link test is needed beside the folder test, since is_directory() follows links and would
  // accept one that leads elsewhere.
  if (fs::is_symlink(path, ec) || !fs::is_directory(path, ec)) return false;
  // Both sides are resolved the same way, so links higher up in the path do not make equal folders
  // look different.
  const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
  return !ec && parent == fs::weakly_canonical(clipboardDirectory(), ec);
}

// The copied-pages record on the pasteboard now, with the items it was read from (for a change
// made only while the pasteboard still holds them); no record when there is none of ours.
struct HeldCopy {
  // Kept exactly as read, since replaceItemsIfHolding() is given them to tell whether the
  // pasteboard still has the same content.
  std::vector<UIPasteboard::Item> items;
  std::shared_ptr<CopiedPagesRecord> record;
};
HeldCopy heldCopy(const UIPasteboard& board) {
  CopiedPagesRecord::registerOnce();
  HeldCopy held{board.items(), nullptr};
  for (const auto& item : held.items) {
    auto data = item.find(kSVCopyPagesPasteboardType);
    // The first item with our type decides. If its data cannot be decoded, or is another class,
    // the record stays null and later items are not tried.
    if (data == item.end()) continue;
    if (auto object = NSKeyedUnarchiver::unarchiveObjectWithData(data->second))
      held.record = std::dynamic_pointer_cast<CopiedPagesRecord>(*object);
    break;
  }
  return held;
}

// Removes a clipboard package the app made; other places are never touched.
void removeClipboardPackage(const URL& url) {
  if (!isOwnClipboardPackage(url)) return;
  if (auto removed = NSFileManager::removeItemAtPath(url.path()); !removed)
    SK_LOG_WARN("the copied pages stay in {}: {}", url.path(), removed.error().message);
}

}  // namespace

// The whole text must be a number of at least zero: "12" gives 12 and "0" gives 0, while "12h"
// stops at the "h" and "-1" is negative, so both fall back to the default with a warning. An empty
// setting takes the default silently. The comparison is written with a negation so that "nan"
// fails too.
double SVCopiedPagesMaximumAgeHours() {
  const std::string text = SKConfig::stringForKey(kSVCopiedPagesHoursKey, "");
  char* end = nullptr;
  const double hours = std::strtod(text.c_str(), &end);
  if (text.empty() || end == text.c_str() || *end != '\0' || !(hours >= 0)) {
    if (!text.empty()) SK_LOG_WARN("{} is no number of hours; copied pages are kept {} hours", kSVCopiedPagesHoursKey,
                                   kSVCopiedPagesDefaultHours);
    return kSVCopiedPagesDefaultHours;
  }
  return hours;
}

void SVRemoveExpiredCopiedPages() {
  std::error_code ec;
  const fs::path folder = AppHome::libraryDirectory() / "Pasteboards";
  // Without the folder there is nothing to expire. It is not created here, unlike in
  // clipboardDirectory().
  if (!fs::is_directory(folder, ec)) return;
  // Packages last written at or before this moment are expired. With a limit of 24 hours and a run
  // at 15:00, one from 14:00 yesterday goes and one from 16:00 yesterday stays.
  const auto oldest = fs::file_time_type::clock::now() -
                      std::chrono::duration_cast<fs::file_time_type::duration>(
                          std::chrono::duration<double, std::ratio<3600>>(SVCopiedPagesMaximumAgeHours()));
  auto board = UIPasteboard::pasteboardWithNameCreate(kSVPagesPasteboardName, false);
  for (fs::directory_iterator item(folder, ec), end; !ec && item != end; item.increment(ec)) {
    const URL url = URL::fileURLWithPath(item->path().string(), true);
    std::error_code timeError;
    const auto written = fs::last_write_time(item->path(), timeError);
    // An entry whose time cannot be read is kept, and so is one that does not pass as a clipboard
    // package.
    if (timeError || written > oldest || !isOwnClipboardPackage(url)) continue;
    // The record goes first, so that no paste finds it pointing at pages that are gone; only
    // while it still names these pages (another run may have copied others meanwhile).
    if (board) {
      HeldCopy held = heldCopy(*board);
      // Both paths are normalised first, so that a closing slash alone is the only difference left
      // to matter; the record's address and the folder entry come from different sources.
      if (held.record && fs::path(held.record->from().path()).lexically_normal() == item->path().lexically_normal())
        if (auto emptied = board->replaceItemsIfHolding(held.items, {}); !emptied)
          SK_LOG_WARN("the expired copied pages stay on the pasteboard: {}", emptied.error().message);
    }
    removeClipboardPackage(url);
  }
}

// Selection order is lost on purpose: picks of rows 4, 1 and 4 come back as 1, 4. Copied and
// separated pages therefore follow the document's order, with no page twice.
std::vector<long> SVDocumentViewController::sortedSelectedRows() const {
  std::vector<long> rows;
  for (const auto& ip : selectedPaths_) rows.push_back(ip.row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void SVDocumentViewController::showOverlay(const std::string& text, bool ring) {
  // An overlay still fading out from the previous command is hidden at once, so that two do not
  // lie on top of each other.
  if (overlay_) overlay_->hideAnimated(false);
  overlay_ = HXProgressOverlayView::showOverlayAddedToViewWithText(*view(), text, true);
  if (ring) overlay_->setProgress(0);
  // Clears the last outcome, so that a result seen later belongs to the command that showed this
  // overlay.
  lastCommandResult_.reset();
}

void SVDocumentViewController::finishOverlay(const std::string& text, Result<void> result) {
  // Read before the result is moved away in the next step.
  const bool success = result.ok();
  lastCommandResult_ = std::move(result);
  // The outcome is already recorded by now, so a command without an overlay still leaves its
  // result.
  if (!overlay_) return;
  if (success) overlay_->setProgress(1);
  overlay_->setText(text);
  overlay_->hideAnimatedAfterDelay(true, 1);
}

// ---- rotate ----------------------------------------------------------------------------------

void SVDocumentViewController::userClickedRotate() {
  if (dismissPresented()) return;
  setButtons(false);
  long page;
  if (state_ == SVDocumentViewModeFullPage) page = currentIndex();
  else if (state_ == SVDocumentViewModeEditGrid && !selectedPaths_.empty()) page = selectedPaths_.front().row;
  else {
    setButtons(true);
    return;
  }
  const NSIndexPath ip = NSIndexPath::indexPathForItemInSection(page, 0);
  // Null when the page has no cell on screen. The rotation then goes ahead without animation.
  auto cell = std::dynamic_pointer_cast<SVDocumentPageItemCell>(collectionView()->cellForItemAtIndexPath(ip));
  const CGAffineTransform original = cell ? cell->transform() : CGAffineTransformIdentity;
  struct Flags {
    bool animationDone = false;
    bool rotationDone = false;
  };
  // Shared by the two completions below, which may come in either order; the one that arrives
  // second does the finishing.
  auto flags = std::make_shared<Flags>();
  lastCommandResult_.reset();
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  std::weak_ptr<SVDocumentPageItemCell> weakCell = cell;
  auto finishing = [weak, weakCell, flags, original, page] {
    if (!flags->animationDone || !flags->rotationDone) return;
    auto self = weak.lock();
    if (!self) return;
    if (auto c = weakCell.lock()) {
      // The turned cell is put back to its original transform in the same step that gives it a
      // newly read preview; with the transform left on, the new picture would be turned once more.
      c->setTransform(original);
      c->setPreview(self->doc_->previewPageAtIndex(page));
    }
    self->setButtons(true);
    self->endOperation();
  };
  beginOperation();
  if (cell) cell->setWobbling(false);
  double scale = 1;
  if (state_ == SVDocumentViewModeFullPage && cell && cell->preview()) {
    const CGSize size = cell->preview()->size();
    // Keeps the turned page as wide as before: a 600 by 800 preview gives 0.75, and its 800 side,
    // now horizontal, is drawn 600 wide. A zero height leaves the scale at 1.
    if (size.height > 0) scale = size.width / size.height;
  }
  if (cell) {
    UIView::animateWithDurationAnimationsCompletion(
        0.5,
        [weakCell, scale] {
          if (auto c = weakCell.lock())
            c->setTransform(CGAffineTransformRotate(CGAffineTransformScale(c->transform(), scale, scale), M_PI / 2));
        },
        [weak, weakCell, flags, finishing](bool) {
          flags->animationDone = true;
          finishing();
          // finishing() may have released nothing yet, so wobbling is resumed here on its own, and
          // only if edit mode still wants it.
          auto self = weak.lock();
          if (self && self->isWobbling_)
            if (auto c = weakCell.lock()) c->setWobbling(true);
        });
  } else {
    // With no cell there is no animation to wait for, so the rotation's completion alone finishes
    // the command.
    flags->animationDone = true;
  }
  doc_->rotatePageAtIndexCompletion(page, [weak, flags, finishing, page](Result<void> turned) {
    flags->rotationDone = true;
    if (!turned) SK_LOG_ERROR("page {} not rotated: {}", page + 1, turned.error().message);
    // Set before finishing(), so the outcome is in place when the buttons come back and the
    // operation ends.
    if (auto self = weak.lock()) self->lastCommandResult_ = turned;
    finishing();
    auto self = weak.lock();
    if (!self) return;
    self->changed_ = true;
    // Only a turn that reached the package is worth uploading.
    if (turned) self->uploadPdf();
  });
}

// ---- delete ----------------------------------------------------------------------------------

void SVDocumentViewController::userClickedDelete() {
  if (dismissPresented()) return;
  auto sheet = UIAlertController::alertControllerWithTitleMessagePreferredStyle(std::nullopt, std::nullopt,
                                                                                 UIAlertControllerStyleActionSheet);
  sheet->addAction(UIAlertAction::actionWithTitleStyleHandler("Cancel", UIAlertActionStyleCancel, nullptr));
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  sheet->addAction(UIAlertAction::actionWithTitleStyleHandler(
      "Delete " + std::to_string(selectedPaths_.size()) + " Pages", UIAlertActionStyleDestructive,
      [weak](UIAlertAction&) {
        if (auto self = weak.lock()) self->userConfirmedDelete();
      }));
  // On a wide screen an action sheet appears as a popover and needs an anchor; UIKit raises an
  // exception without one.
  if (auto popover = sheet->popoverPresentationController()) popover->setBarButtonItem(trash());
  auto top = HXCommonHelper::topMostViewController();
  (top ? top : sharedAs<UIViewController>())->presentViewControllerAnimatedCompletion(sheet, true, nullptr);
}

void SVDocumentViewController::userConfirmedDelete() {
  std::vector<long> rows = sortedSelectedRows();
  // Highest row first, because a deletion moves the later pages down. For rows 1 and 3, deleting 1
  // first would turn the old page 3 into page 2, and the next step would hit the wrong page.
  std::sort(rows.rbegin(), rows.rend());
  for (long row : rows) {
    // The rows come from the grid's own selection, so each names a page of the document.
    if (auto deleted = doc_->deletePageAtIndex(row); !deleted)
      SK_LOG_ERROR("page {} not deleted: {}", row + 1, deleted.error().message);
  }
  std::vector<NSIndexPath> paths;
  // The grid takes all paths in one batch and reads them as positions before the deletion, so the
  // original rows are right here.
  for (long row : rows) paths.push_back(NSIndexPath::indexPathForItemInSection(row, 0));
  collectionView()->deleteItemsAtIndexPaths(paths);
  selectedPaths_.clear();
  navigationItem().setLeftBarButtonItems(leftBarButtonItemsForEditMode(nullptr));
  isWobbling_ = false;
  for (auto& cell : collectionView()->visibleCells()) {
    auto page = std::dynamic_pointer_cast<SVDocumentPageItemCell>(cell);
    auto ip = collectionView()->indexPathForCell(cell.get());
    if (!page || !ip) continue;
    // Cells that stay on screen are not built again, so their numbers must be moved up by hand;
    // rows count from 0 and page numbers from 1.
    page->setPageNumber(static_cast<unsigned long>(ip->row + 1));
    page->setWobbling(false);
  }
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  saveDocumentWithCompletionHandler([weak](const Result<void>& saved) {
    auto self = weak.lock();
    if (!self) return;
    // The upload waits for a successful save, since the package holds the deletion only from then
    // on.
    if (saved) self->uploadPdf();
    // A document without pages ends the screen's work, and the delegate decides what follows.
    if (self->doc_->numberOfPages() == 0)
      if (auto d = self->delegate_.lock()) d->documentViewControllerDidFinishByDeletingAllPages(*self);
  });
}

// ---- copy and separate -----------------------------------------------------------------------

void SVDocumentViewController::copyRowsIntoNewPackage(const std::vector<long>& rows, const URL& url, double firstStep,
                                                      std::function<void(Result<void>)> done) {
  // Makes the package, copies the rows in the given order, saves and closes it, then calls done
  // with the first error or success. The target is held by the closures, as nothing else keeps it
  // alive between these steps.
  auto target = std::make_shared<SVDocument>(url);
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  beginOperation();
  // Balances the beginOperation() above on each way out. The caller's handler runs even when the
  // screen has gone.
  auto finish = [weak, done](Result<void> result) {
    if (auto self = weak.lock()) self->endOperation();
    done(std::move(result));
  };
  target->saveToURLForSaveOperationCompletionHandler(url, UIDocumentSaveOperation::ForCreating, [weak, target, rows,
                                                                                                 firstStep, finish](
                                                                                                    bool created) {
    auto self = weak.lock();
    if (!self) return finish(NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError, "The document screen is gone."));
    if (!created) {
      SK_LOG_ERROR("the package for the pages could not be made");
      return finish(target->lastError().value_or(
          NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError, "The package for the pages could not be made.")));
    }
    // firstStep sets how much of the ring is left for the caller. Three rows with 2 give five
    // steps: 1/5 after creation, then 2/5, 3/5 and 4/5, the rest coming from finishOverlay(). With
    // 1 the last page already reaches 4/4.
    const double steps = static_cast<double>(rows.size()) + firstStep;
    if (self->overlay_) self->overlay_->setProgress(1.0 / steps);
    for (size_t k = 0; k < rows.size(); ++k) {
      if (auto copied = target->copyPageFromDocument(rows[k], *self->doc_); !copied) {
        SK_LOG_ERROR("page {} could not be copied", rows[k] + 1);
        finish(copied.error());
        // One failed page gives up the whole package; the target is still closed, but its closing
        // result no longer matters.
        SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(target, nullptr);
        return;
      }
      if (self->overlay_) self->overlay_->setProgress(static_cast<double>(k + 2) / steps);
    }
    target->saveWithResultHandler([target, finish](Result<void> saved) {
      if (!saved) {
        SK_LOG_ERROR("the package with the pages could not be saved");
        SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(target, nullptr);
        finish(std::move(saved));
        return;
      }
      SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(target, [target, finish](bool closed) {
        // Success is reported only after the close, so the caller can hand out the address of a
        // package that is saved and no longer open.
        if (closed) return finish(Result<void>());
        finish(target->lastError().value_or(
            NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError, "The package with the pages could not be closed.")));
      });
    });
  });
}

void SVDocumentViewController::userClickedCopy() {
  if (dismissPresented()) return;
  copy()->setEnabled(false);
  // Asks for the pasteboard to be created if missing; paste and the expiry pass false, because
  // without one they have nothing to read.
  auto board = UIPasteboard::pasteboardWithNameCreate(kSVPagesPasteboardName, true);
  const std::vector<long> rows = sortedSelectedRows();
  if (rows.empty()) {
    copy()->setEnabled(true);
    return;
  }
  showOverlay("Copying pages to clipboard ...", true);
  // Runs before the new package is made, so that old ones do not pile up from copy to copy.
  SVRemoveExpiredCopiedPages();
  const fs::path tmp = clipboardDirectory();
  auto name = HXUniqueFileName(kClipboardName, tmp.string());
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  // The common end of the command. The selection is cleared only on success, so that after an
  // error the same pages are still selected.
  auto result = [weak](Result<void> copied) {
    auto self = weak.lock();
    if (!self) return;
    if (copied) {
      self->finishOverlay("Pages copied to clipboard.", std::move(copied));
      self->clearSelection();
      self->navigationItem().setLeftBarButtonItems(self->leftBarButtonItemsForEditMode(nullptr));
    } else {
      self->finishOverlay("Error copying to clipboard!", std::move(copied));
    }
  };
  if (!name) return result(name.error());
  if (!board) return result(NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError, "The pasteboard for pages is not available."));
  const URL url = URL::fileURLWithPath((tmp / *name).string(), true);
  // The record goes on the pasteboard only once the package holding the pages is complete, so
  // that a failed copy never leaves a record pointing at half a package.
  copyRowsIntoNewPackage(rows, url, 2, [board, url, rows, result](Result<void> ok) {
    if (ok) {
      // Read before the new record is written, since writing takes the place of the old one and
      // its package could no longer be found.
      const HeldCopy replaced = heldCopy(*board);
      std::vector<long> indexes;
      // Indexes count within the new package, not the source: rows 2, 5 and 7 were copied there in
      // turn and are recorded as 0, 1 and 2.
      for (size_t i = 0; i < rows.size(); ++i) indexes.push_back(static_cast<long>(i));
      auto written = board->setDataForPasteboardType(
          NSKeyedArchiver::archivedDataWithRootObject(CopiedPagesRecord(url, indexes)), kSVCopyPagesPasteboardType);
      if (!written) {
        // No record points at the new package if the write fails, so it is removed at once and the
        // write error becomes the result.
        removeClipboardPackage(url);
        ok = written.error();
      } else if (replaced.record && replaced.record->from() != url) {
        // Only one copy can be pasted: the pages it replaced have no way back.
        removeClipboardPackage(replaced.record->from());
      }
    }
    result(std::move(ok));
  });
}

void SVDocumentViewController::userClickedSeparate() {
  if (dismissPresented()) return;
  separate()->setEnabled(false);
  const std::vector<long> rows = sortedSelectedRows();
  if (rows.empty()) {
    separate()->setEnabled(true);
    return;
  }
  showOverlay("Creating new document from selection...", true);
  // Zero means no limit on lines, so the long text can wrap.
  if (overlay_) overlay_->label()->setNumberOfLines(0);
  const URL folder = CloudManager::sharedManager().documentsDirectoryURL();
  // The name is chosen against the documents folder itself, as the new package is a normal
  // document there and not a clipboard package.
  auto name = SVNewDocumentFileNameInFolder(folder.path());
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  if (!name) {
    finishOverlay("Error creating new document from pages.", name.error());
    return;
  }
  const URL url = folder.URLByAppendingPathComponent(*name, true);
  // A first step of 1 suits this command: nothing is left to do after the package is closed,
  // whereas copy still has to write its record.
  copyRowsIntoNewPackage(rows, url, 1, [weak, url](Result<void> ok) {
    auto self = weak.lock();
    if (!self) return;
    if (ok) {
      self->finishOverlay("Pages copied to new document.", std::move(ok));
      self->clearSelection();
      self->navigationItem().setLeftBarButtonItems(self->leftBarButtonItemsForEditMode(nullptr));
    } else {
      self->finishOverlay("Error creating new document from pages.", std::move(ok));
    }
    std::error_code ec;
    // A package that could not even be made is not announced as a new document.
    if (fs::exists(url.path(), ec))
      if (auto d = self->delegate_.lock()) d->documentViewControllerDidCreateDocumentFromExistingToNewURL(*self, url);
  });
}

// ---- paste -----------------------------------------------------------------------------------

void SVDocumentViewController::userClickedPaste() {
  if (dismissPresented()) return;
  // Expiry comes before the pasteboard is read, so pages past their age are not offered to this
  // paste.
  SVRemoveExpiredCopiedPages();
  auto board = UIPasteboard::pasteboardWithNameCreate(kSVPagesPasteboardName, false);
  std::shared_ptr<CopiedPagesRecord> record;
  // One read: the record and what a saved paste may empty come from the same content.
  std::vector<UIPasteboard::Item> pasted;
  if (board) {
    HeldCopy held = heldCopy(*board);
    pasted = std::move(held.items);
    record = std::move(held.record);
  }
  navigationItem().setLeftBarButtonItems(leftBarButtonItemsForEditMode(nullptr));
  paste()->setEnabled(false);
  // No record and a record naming a place outside the clipboard folder are treated alike: nothing
  // is opened and no overlay appears.
  if (!record || !isOwnClipboardPackage(record->from())) {
    lastCommandResult_ = NSError(kSVDocumentErrorDomain, SVDocumentMissingImageError,
                                 "the pasteboard holds no pages copied by Skanvo");
    return;
  }
  showOverlay("Pasting pages ...", false);
  // When the record names the open document, doc_ serves as its own source and no second object is
  // opened on the same package.
  if (record->from() == doc_->fileURL()) {
    copyPagesHelperFromDocument(record->pages(), doc_, pasted);
    return;
  }
  auto source = std::make_shared<SVDocument>(record->from());
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  // Covers the opening of the source only; the matching endOperation() is the first step once it
  // has answered.
  beginOperation();
  source->openWithCompletionHandler([weak, source, record, pasted](bool opened) {
    auto self = weak.lock();
    if (!self) return;
    self->endOperation();
    if (!opened) {
      self->finishOverlay("Error pasting pages!",
                          NSError(kSVDocumentErrorDomain, SVDocumentNotLoadedError,
                                  "the copied pages are no longer available" +
                                      (source->lastError() ? ": " + source->lastError()->message : std::string())));
      return;
    }
    self->copyPagesHelperFromDocument(record->pages(), source, pasted);
    // The pages have been copied into doc_ in memory by the time the helper returns, so the source
    // can be closed without waiting for the save.
    SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(source, nullptr);
  });
}

void SVDocumentViewController::copyPagesHelperFromDocument(const std::vector<long>& pages, const SVDocumentPtr& source,
                                                           const std::vector<UIPasteboard::Item>& pasted) {
  // Every page must exist before any is added, so a bad record changes nothing.
  for (long p : pages)
    if (p >= source->numberOfPages()) {
      finishOverlay("Error pasting pages!", NSError(kSVDocumentErrorDomain, SVDocumentPageOutOfRangeError,
                                                    "the copied pages do not match their package"));
      return;
    }
  for (long p : pages) {
    if (auto copied = doc_->copyPageFromDocument(p, *source); !copied) {
      // The pages pasted so far go again with the unsaved changes; the record stays for another try.
      beginOperation();
      std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
      // Reading the package again drops the pages added in memory, which were not saved yet. The
      // overlay shows the copying error, not the outcome of this step.
      doc_->revertToContentsOfURLCompletionHandler(doc_->fileURL(), [weak, error = copied.error()](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->endOperation();
        self->collectionView()->reloadData();
        self->finishOverlay("Error pasting pages!", error);
      });
      return;
    }
  }
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  const URL from = source->fileURL();
  // False when the open document was its own source, so that the clean-up below cannot remove the
  // document being worked on.
  const bool fromClipboard = source != doc_;
  saveDocumentWithCompletionHandler([weak, pasted, from, fromClipboard](const Result<void>& saved) {
    auto self = weak.lock();
    if (!self) return;
    if (self->overlay_) self->overlay_->hideAnimated(true);
    self->overlay_.reset();
    self->lastCommandResult_ = saved;
    // The record is used up only by a paste that reached the package, and only while it is still
    // the one on the pasteboard: pages another run copied meanwhile are not this paste's to drop.
    // With the record gone nothing can paste its pages again, so their package goes too.
    if (saved) {
      if (auto board = UIPasteboard::pasteboardWithNameCreate(kSVPagesPasteboardName, false)) {
        // The answer has two levels: an error, or whether the pasteboard still held these items.
        // Only a true answer lets the package go, because otherwise another record may be there.
        auto emptied = board->replaceItemsIfHolding(pasted, {});
        if (!emptied) SK_LOG_ERROR("the pasted pages stay on the pasteboard: {}", emptied.error().message);
        else if (*emptied && fromClipboard) removeClipboardPackage(from);
      }
    }
    self->uploadPdf();
    self->collectionView()->reloadData();
  });
}

// ---- reorder ---------------------------------------------------------------------------------

bool SVDocumentViewController::collectionViewCanMoveItemAtIndexPath(UICollectionView&, const NSIndexPath&) {
  // Every page may be dragged, and the next method accepts every destination.
  return true;
}

bool SVDocumentViewController::collectionViewItemAtIndexPathCanMoveToIndexPath(UICollectionView&, const NSIndexPath&,
                                                                               const NSIndexPath&) {
  return true;
}

void SVDocumentViewController::collectionViewItemAtIndexPathWillMoveToIndexPath(UICollectionView&,
                                                                                const NSIndexPath& from,
                                                                                const NSIndexPath& to) {
  // Called for each step of a drag. The pages are reordered in memory only; the save follows when
  // the drag ends.
  doc_->setIsShared(false);
  changed_ = true;
  // The layout moves only items it shows, so both rows name pages of the document.
  if (auto moved = doc_->movePageAtIndexToNewIndex(from.row, to.row); !moved)
    SK_LOG_ERROR("page {} not moved: {}", from.row + 1, moved.error().message);
}

void SVDocumentViewController::collectionViewLayoutDidEndDraggingItemAtIndexPath(UICollectionView&,
                                                                                 UICollectionViewLayout&,
                                                                                 const NSIndexPath&) {
  // One save and one upload for the whole drag, however many moves it made.
  std::weak_ptr<SVDocumentViewController> weak = sharedAs<SVDocumentViewController>();
  // Holds the screen weakly, as the save may finish after it has closed; the grid is then read
  // again from the document in its new order.
  saveDocumentWithCompletionHandler([weak](const Result<void>&) {
    auto self = weak.lock();
    if (!self) return;
    self->uploadPdf();
    self->collectionView()->reloadData();
  });
}
