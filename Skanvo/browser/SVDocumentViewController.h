// Skanvo/browser/SVDocumentViewController.h — the document screen: the pages of one document
// package in a collection view, in one of four modes (list, edit grid, full page, selection from
// the list), and the home of every page command. It opens the document on its first appearance
// (asking for the document's password first when there is one), saves every change into the
// package and tells its delegate (the browser) about leaving, emptied documents and new ones.
//
// Main queue only. Page indexes are 0-based here; the command line numbers pages from 1.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXScanner/HXDocumentScannerController.h"
#include "HXScanner/HXProgressOverlayView.h"
#include "Skanvo/browser/HXDocumentPasswordController.h"
#include "Skanvo/browser/SVDocumentInfoController.h"
#include "Skanvo/browser/SVDocumentInfoOCRTableViewController.h"
#include "Skanvo/browser/SVDocumentPageItemCell.h"
#include "Skanvo/browser/SVDocumentCollectionViewLayout.h"
#include "Skanvo/browser/SVDocumentReorderableCollectionViewLayout.h"
#include "Skanvo/browser/SVDocumentViewControllerDelegate.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/sharing/HXShareSelectController.h"
#include "Skanvo/sharing/SVSharingManager.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UICollectionViewController.h"
#include "platform/uikit/SKReorderableCollectionViewFlowLayout.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UILabel.h"

class SVDocumentViewController;
using SVDocumentViewControllerPtr = std::shared_ptr<SVDocumentViewController>;

// The values of `state`.
enum SVDocumentViewMode : int {
  SVDocumentViewModeList = 0,
  SVDocumentViewModeEditGrid = 1,
  SVDocumentViewModeFullPage = 2,
  SVDocumentViewModeSelection = 3,
};

// The app's pasteboard of copied pages, and the type of its record.
inline constexpr const char* kSVPagesPasteboardName = "com.halvorix.Skanvo.Pasteboard";
inline constexpr const char* kSVCopyPagesPasteboardType = "com.halvorix.Skanvo.CopyPages";
// The copied-pages record's keys.
inline constexpr const char* kSVCopyPagesFromDocumentKey = "fromDocument";
inline constexpr const char* kSVCopyPagesPagesKey = "pages";

// Copied pages wait in a package of their own under Library/Pasteboards/ of the app home (they
// outlive the run that copied them). The package goes when its pages are pasted, when a later
// copy replaces them, or once it is older than the configuration's "pasteboard.copiedPagesHours"
// (hours, fractions allowed; 24 without it).
inline constexpr const char* kSVCopiedPagesHoursKey = "pasteboard.copiedPagesHours";
inline constexpr double kSVCopiedPagesDefaultHours = 24;
// The configured age in hours (the default, with a warning, for a value that is no number).
double SVCopiedPagesMaximumAgeHours();
// Removes the copied pages older than that age, and their record while the pasteboard still
// holds it. Every start, copy and paste calls it; on the main queue.
void SVRemoveExpiredCopiedPages();

// What the last scan into the screen's document (new pages or a re-made page) came to.
struct SVDocumentScanOutcome {
  std::vector<long> pages;          // the pages inserted or re-made, 0-based, in page order
  std::vector<NSError> failedPages;  // the scanned pages that could not be made
};

// The screen's errors of a scan into its document.
inline constexpr const char* kSVDocumentScanErrorDomain = "com.halvorix.Skanvo.SVDocumentViewController";
enum : long {
  SVDocumentScanCancelledError = 1,  // the scanner was left
  SVDocumentScanNoPageError = 2,     // no page of the scan could be made
  SVDocumentScanSaveError = 3,       // the document could not be saved; it is as it was
};

class SVDocumentViewController : public UICollectionViewController,
                                 public HXDocumentPasswordControllerDelegate,
                                 public SKReorderableCollectionViewDataSource,
                                 public SVDocumentInfoControllerDelegate,
                                 public SVSharingManagerDelegate,
                                 public SVFaxInfoControllerDelegate,
                                 public UITextFieldDelegate,
                                 public HXDocumentScannerControllerDelegate {
 public:
  // As made by the storyboard: promptForPassword YES, no selection.
  SVDocumentViewController();
  ~SVDocumentViewController() override;

  // ---- set by the browser before the screen shows ----
  SVDocumentPtr doc() const { return doc_; }
  // Takes a document object only when it differs from the current one; the title becomes
  // defaultTitle.
  void setDoc(SVDocumentPtr doc);
  std::weak_ptr<SVDocumentViewControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<SVDocumentViewControllerDelegate> d) { delegate_ = std::move(d); }
  bool newDoc() const { return newDoc_; }
  void setNewDoc(bool v) { newDoc_ = v; }

  // ---- state ----
  SVDocumentViewMode state() const { return state_; }
  bool changed() const { return changed_; }
  bool documentInUse() const { return documentInUse_; }
  bool promptForPassword() const { return promptForPassword_; }
  bool isWobbling() const { return isWobbling_; }
  const std::vector<NSIndexPath>& selectedPaths() const { return selectedPaths_; }
  UILabel* titleLabel() const { return titleLabel_.get(); }
  // Why the document could not be shown (missing package, failed open), when it could not.
  const std::optional<std::string>& openError() const { return openError_; }
  // True once the document is open and unlocked and its pages are shown.
  bool isShowingPages() const { return showingPages_; }
  // The unlock prompt while it is shown.
  HXDocumentPasswordControllerPtr passwordPrompt() const { return passwordPrompt_; }
  // The progress overlay of the running command (nullptr when none is shown).
  HXProgressOverlayViewPtr progressOverlay() const { return overlay_; }
  // How many page operations are still running (rotation, saves, copies); 0 when idle.
  int pendingOperations() const { return pending_; }
  // The result of the last copy, paste, separate or rotation, with the error that stopped it:
  // nullopt while it runs or before any.
  const std::optional<Result<void>>& lastCommandResult() const { return lastCommandResult_; }
  std::optional<bool> lastCommandSucceeded() const {
    return lastCommandResult_ ? std::optional<bool>(lastCommandResult_->ok()) : std::nullopt;
  }
  // The result of the screen's last save of the document (nullopt before any).
  const std::optional<Result<void>>& lastSaveResult() const { return lastSaveResult_; }
  std::optional<bool> lastSaveSucceeded() const {
    return lastSaveResult_ ? std::optional<bool>(lastSaveResult_->ok()) : std::nullopt;
  }

  // ---- bar items (made on first use) ----
  UIBarButtonItemPtr listPages();
  UIBarButtonItemPtr edit();
  UIBarButtonItemPtr done();
  UIBarButtonItemPtr props();
  UIBarButtonItemPtr reprocess();
  UIBarButtonItemPtr home();
  UIBarButtonItemPtr clear();
  UIBarButtonItemPtr trash();
  UIBarButtonItemPtr rotate();
  UIBarButtonItemPtr rotateForToolbar();
  UIBarButtonItemPtr copy();
  UIBarButtonItemPtr paste();
  UIBarButtonItemPtr separate();
  UIBarButtonItemPtr add();
  UIBarButtonItemPtr share();
  UIBarButtonItemPtr ocrPage();
  UIBarButtonItemPtr flex();
  UIBarButtonItemPtr fixed();

  // ---- layouts and sizes ----
  SVDocumentCollectionViewLayoutPtr listLayout();
  SVDocumentReorderableCollectionViewLayoutPtr gridLayout();
  SVDocumentCollectionViewLayoutPtr fullLayout();
  // Item size per mode: list and selection (padding + 400 on iPad, + 220 otherwise); edit grid
  // 300 × 300 on iPad, 150 × 150 otherwise; full page the view less the adjusted insets; else 0.
  CGSize itemSizeForModeAndViewSize(int mode, CGSize viewSize);
  // Section insets per mode: list 50 (iPad) or 20 all round; edit grid top 20, bottom 0, sides
  // (W − 2w) / 3 − 2 in portrait (two columns) or (W − 3w) / 4 in landscape; else zero.
  static UIEdgeInsets sectionInsetForModeAndViewSizeAndItemSize(int mode, CGSize viewSize, CGSize itemSize);

  // ---- modes, titles, selection ----
  void setListMode();
  void setEditMode();
  void setFullMode(const NSIndexPath& indexPath);
  void clearSelection();
  std::vector<UIBarButtonItemPtr> leftBarButtonItemsForEditMode(const std::vector<NSIndexPath>* selected);
  std::string defaultTitle() const;
  std::string editModeTitle() const;
  std::string selectedPagesTitle() const;
  std::string pageNumberTitle(const std::optional<NSIndexPath>& indexPath);
  void updatePageNumberInTitle();
  // The page shown in full-page mode: content offset x / item width, rounded half away from 0.
  long currentIndex();
  long currentPage() { return currentIndex() + 1; }
  // Enables or disables the page-command items together.
  void setButtons(bool enabled);
  // A long press at `point` (collection view coordinates), as the recogniser reports its end.
  void handleLongPressAtPoint(CGPoint point);
  UILongPressGestureRecognizerPtr longPressRecognizer() const { return longPress_; }

  // ---- opening and saving ----
  // Opens the document (a missing package is reported, never made anew), then the password gate.
  void useDocument();
  void presentPasswordUnlock();
  // Clears the shared flag, saves, marks the screen changed (whatever the outcome) and calls
  // `completion` with the save's result.
  void saveDocumentWithCompletionHandler(std::function<void(const Result<void>&)> completion);
  // The automatic-upload hook: the delegate gets the accounts with automatic upload on.
  void uploadPdf();

  // ---- actions (the bar items') ----
  void userClickedEdit();
  void userClickedDone();
  void userClickedList();
  void userClickedHome();
  void userClickedClear();
  void userClickedRotate();
  void userClickedDelete();
  void userConfirmedDelete();
  void userClickedCopy();
  void userClickedPaste();
  void userClickedSeparate();

  // ---- text recognition ----
  // The recogniser of the OCR button (the shared Tesseract one unless set).
  SKTextRecognizerPtr textRecognizer();
  void setTextRecognizer(SKTextRecognizerPtr recognizer) { textRecognizer_ = std::move(recognizer); }
  bool isOCRViewShown() const { return ocrViewShown_; }
  // Full-page mode only. Shown: hides the overlay in every visible cell, re-enables pinching and
  // the page commands; answers nullptr. Hidden and not `hideOnly`: shows the shown page's overlay
  // empty with "Processing ..." over it, disables the page commands and pinching; answers that
  // cell. Otherwise nothing (nullptr).
  SVDocumentPageItemCellPtr toggleOCRView(bool hideOnly);
  // The OCR button: recognises the shown page's enhanced image into its overlay; a failure shows
  // "An Error Occurred" with the reason. A second tap hides the overlay.
  void userClickedOCR();
  // Whether the shown page's recognition is still running.
  bool isRecognizingPage() const { return recognizingPage_; }
  // The list of every page's text opened from the information screen takes this document.
  void infoControllerDidOCRDocument(SVDocumentInfoOCRTableViewController& list);

  // ---- information screen: tags and password ----
  // The gear item: the information screen ("ShowDocumentInfo") filled from the document.
  void userClickedProperties();
  void prepareForSegueSender(UIStoryboardSegue& segue, NSObject* sender) override;
  // The document takes the tags, or the password (empty: none), and is saved.
  void infoControllerDidUpdateTags(SVDocumentInfoController& controller, const std::vector<std::string>& tags) override;
  void infoControllerDidUpdatePassword(SVDocumentInfoController& controller, const std::string& password) override;
  void infoControllerDidOCRDocument(SVDocumentInfoController& controller,
                                    SVDocumentInfoOCRTableViewController& list) override;

  // ---- sharing and renaming from the title ----
  // The share item: the share engine set up for the document (the pages by mode: the selected
  // ones in selection order, the shown one in full-page mode, else all) and the share-target
  // screen presented as a form sheet.
  void userClickedShare();
  void sharingManagerUploadDidFinish(SVSharingManager& manager) override;
  void dismissFaxInfoController() override;
  bool shouldCloseAfterRename() const { return shouldCloseAfterRename_; }
  // The name field while renaming (nullptr otherwise).
  UITextField* renameField() const { return renameField_.get(); }
  // The tap on the title: the title becomes a name field with Done and Cancel.
  void userTappedNavBar();
  // Done: an empty name waits; the current name cancels; a name the delegate refuses says
  // "Cannot use this name. Please choose a different one." and waits; otherwise the document is
  // closed, its package moved to the new name and reopened. A failed move is reported and the
  // document reopened under its old name.
  void userClickedRenameDone();
  void userClickedRenameCancel();
  // The title and bar items back; with shouldCloseAfterRename, the delegate is told to close.
  void renameCompleted();
  void textFieldDidEndEditing(UITextField& textField) override;
  // Why the last rename's move failed (nullopt when it did not).
  const std::optional<std::string>& lastRenameError() const { return lastRenameError_; }

  // ---- scanning more pages and re-making a page ----
  bool isReprocessing() const { return isReprocessing_; }
  // Scan: the camera scanner (type 0) in batch mode; new pages go after the shown page in
  // full-page mode, after the last page otherwise.
  void userClickedAdd();
  // Enhance: the shown page cropped again, from its Original image with its stored corners, else
  // from a copy of its Enhanced image; nothing happens when the page has neither file.
  void userClickedReprocess();
  // The shown page made again from another photo, which becomes its Original image.
  void reprocessShownPageFromPhoto(const URL& photo);
  // Sets up the scanner of `type` from the user's scan settings, with `files` (type 1) and the
  // batch switch, numbers its pages after the shown page (full-page mode) or the last one, and
  // presents it full screen. The scanner, or nullptr when none could be made.
  HXDocumentScannerControllerPtr presentScannerWithFilesEnableBatch(int type,
                                                                    const std::vector<HXScannerItem>& files,
                                                                    bool enableBatch);
  // The first made result becomes the shown page's images. The page keeps an Original it had;
  // one without takes the image it was cropped from. Saved; a failed save puts the document back
  // as it was on disk and says so.
  void finishReprocessingPage(const HXScannerPageResult& result);
  // The made results become new pages from `index` on (their Original images only when
  // "SavesOriginalImages" is on). Saved; a failed save puts the document back as it was on disk
  // and says so.
  void insertPagesAtIndex(const std::vector<HXScannerPageResult>& results, long index);
  // nullopt while a scan runs and before any.
  const std::optional<Result<SVDocumentScanOutcome>>& lastScanOutcome() const { return lastScanOutcome_; }
  void documentScannerControllerDidCancel(HXDocumentScannerController& scanner) override;
  void documentScannerControllerDidFinishWithResults(HXDocumentScannerController& scanner,
                                                     const std::vector<HXScannerPageResult>& results) override;
  // Kept as the user's next preselection ("DefaultPaperSize", "SVDefaultProcessingOption").
  void documentScannerControllerDidSelectPaperSize(HXDocumentScannerController& scanner, HXPaperSize size) override;
  void documentScannerControllerDidSelectProcessingOption(HXDocumentScannerController& scanner,
                                                          HXProcessingOption option) override;
  void documentScannerControllerDidProcessImageWithError(HXDocumentScannerController& scanner, UIImagePtr image,
                                                         std::optional<NSError> error) override;

  // ---- UIViewController / collection view ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  bool prefersStatusBarHidden() const override;
  void viewWillTransitionToSizeWithTransitionCoordinator(CGSize size,
                                                         UIViewControllerTransitionCoordinator& coordinator) override;
  long collectionViewNumberOfItemsInSection(UICollectionView& cv, long section) override;
  UICollectionViewCellPtr collectionViewCellForItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override;
  bool collectionViewShouldSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override;
  bool collectionViewShouldDeselectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override;
  void collectionViewDidDeselectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

  // ---- reordering (the edit grid's layout) ----
  bool collectionViewCanMoveItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override;
  bool collectionViewItemAtIndexPathCanMoveToIndexPath(UICollectionView& cv, const NSIndexPath& from,
                                                       const NSIndexPath& to) override;
  void collectionViewItemAtIndexPathWillMoveToIndexPath(UICollectionView& cv, const NSIndexPath& from,
                                                        const NSIndexPath& to) override;
  void collectionViewLayoutDidEndDraggingItemAtIndexPath(UICollectionView& cv, UICollectionViewLayout& layout,
                                                         const NSIndexPath& ip) override;

  // ---- the unlock prompt ----
  void passwordControllerDidFinishWithPassword(HXDocumentPasswordController& controller,
                                               const std::string& password) override;
  void passwordControllerDidFail(HXDocumentPasswordController& controller) override;

 private:
  // The information screen's segue and the tap on the title that starts a rename.
  void setUpInfoAndTitleTap();
  // Takes a document object for `url`, opens it (the password gate included) and ends the rename.
  void reopenAfterRenameAtURL(const URL& url);
  // Dismisses what the screen presents; true when something was presented (the action stops).
  bool dismissPresented();
  UIBarButtonItemPtr makeItem(UIBarButtonItemPtr& slot, const std::function<UIBarButtonItemPtr()>& make);
  void setLayout(const UICollectionViewLayoutPtr& layout);
  void reloadPages();
  void setWobblingOfVisibleCells(bool wobbling);
  void showOverlay(const std::string& text, bool ring);
  // Shows `text` as the end of the running command, whose result is `result`.
  void finishOverlay(const std::string& text, Result<void> result);
  // Adds `pages` of `source` and saves; a saved paste then empties the pages pasteboard if it
  // still holds `pasted` (the content the paste read), so pages another run copied meanwhile stay.
  void copyPagesHelperFromDocument(const std::vector<long>& pages, const SVDocumentPtr& source,
                                   const std::vector<UIPasteboard::Item>& pasted);
  // Copies `rows` of the shown document into a new package at `url` (created, filled, saved and
  // closed), reporting progress into the overlay; `done` gets the result.
  void copyRowsIntoNewPackage(const std::vector<long>& rows, const URL& url, double firstStep,
                              std::function<void(Result<void>)> done);
  std::vector<long> sortedSelectedRows() const;
  void reprocessShownPageWithItem(const HXScannerItem& item, bool fromNewPhoto);
  // After a failed save of a scan: the document read back from its package, the pages shown
  // again, the scanner dismissed and the reason shown.
  void revertScanAfterFailedSave(const std::string& message);
  // Saves the document with the scan's pages in it, then uploads its PDF and runs `saved`; a
  // failed save reverts the document and says `failure`.
  void saveScannedPages(const std::string& failure, std::function<void(SVDocumentViewController&)> saved);
  void endScan(Result<SVDocumentScanOutcome> outcome, std::function<void()> afterDismissal);
  void beginOperation() { ++pending_; }
  void endOperation() { --pending_; }

  SVDocumentPtr doc_;
  bool shouldCloseAfterRename_ = false;
  UITextFieldPtr renameField_;
  std::optional<std::string> lastRenameError_;
  SKTextRecognizerPtr textRecognizer_;
  bool ocrViewShown_ = false;
  bool recognizingPage_ = false;
  HXProgressOverlayViewPtr ocrOverlay_;
  std::weak_ptr<SVDocumentViewControllerDelegate> delegate_;
  bool newDoc_ = false;
  bool changed_ = false;
  bool documentInUse_ = false;
  bool promptForPassword_ = true;
  bool isWobbling_ = false;
  SVDocumentViewMode state_ = SVDocumentViewModeList;
  std::vector<NSIndexPath> selectedPaths_;
  std::optional<std::string> openError_;
  bool showingPages_ = false;
  bool isReprocessing_ = false;
  bool reprocessFromNewPhoto_ = false;
  std::optional<Result<SVDocumentScanOutcome>> lastScanOutcome_;
  int pending_ = 0;
  std::optional<Result<void>> lastCommandResult_;
  std::optional<Result<void>> lastSaveResult_;
  std::shared_ptr<UILabel> titleLabel_;
  HXDocumentPasswordControllerPtr passwordPrompt_;
  HXProgressOverlayViewPtr overlay_;
  UILongPressGestureRecognizerPtr longPress_;
  UIBarButtonItemPtr listPages_, edit_, done_, props_, reprocess_, home_, clear_, trash_, rotate_, rotateForToolbar_,
      copy_, paste_, separate_, add_, share_, ocrPage_, flex_, fixed_;
  SVDocumentCollectionViewLayoutPtr listLayout_, fullLayout_;
  SVDocumentReorderableCollectionViewLayoutPtr gridLayout_;
};
