// Skanvo/browser/SVRootDocumentController.h — the document browser, the app's first screen: every
// document package of the documents folder (and, when "ShowsLegacyFiles" is on, every document
// of the older store) as tiles or rows under a header with the sort control, the layout toggle
// and search; edit mode with deletion, duplication and renaming; importing; the update of older
// documents; the rating prompt; and presenting the scanner.
//
// Everything here runs on the main queue unless a method says otherwise.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudAccount.h"
#include "HXCloud/core/HXCloudAccountInfoDelegate.h"
#include "HXCloud/core/HXCloudFile.h"
#include "HXCloud/core/HXCloudSession.h"
#include "HXScanner/HXProgressOverlayView.h"
#include "Skanvo/browser/SVDocumentItemCell.h"
#include "Skanvo/browser/SVDocumentViewControllerDelegate.h"
#include "Skanvo/browser/SVRenameView.h"
#include "Skanvo/browser/SVRootDocumentHeaderView.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/core/SVFileRepresentation.h"
#include "Skanvo/core/SVLegacyFileRepresentation.h"
#include "Skanvo/sharing/SVHTTPServer.h"
#include "Skanvo/sharing/SVSharingManager.h"
#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UICollectionViewController.h"
#include "platform/uikit/UISearchBar.h"

class SVRootDocumentController;
using SVRootDocumentControllerPtr = std::shared_ptr<SVRootDocumentController>;

// Makes the "ShowDocument" segue show SVDocumentViewController with the browser as its delegate.
void SVRegisterDocumentScreenWithBrowser();

// User defaults of the browser (the sort and layout keys are in SVRootDocumentHeaderView.h).
inline constexpr const char* kSVShowsLegacyFilesKey = "ShowsLegacyFiles";
inline constexpr const char* kSVShouldClearThumbCacheKey = "ShouldClearThumbCache";
inline constexpr const char* kSVClearExcludeFromBackupKey = "ClearExcludeFromBackup";
// The rating prompt's counters.
inline constexpr const char* kSVLastScanTimestampKey = "SVILastScanTimestamp";
inline constexpr const char* kSVNumberOfScansKey = "SVINumberOfScans";
inline constexpr const char* kSVLastRatingPromptTimestampKey = "SVILastRatingPromptTimestamp";
// The two caches of older-store entries, beside "FileRep" and "Preview" (SVListCacheFolder).
inline constexpr const char* kSVLegacyFileRepFolderName = "LegacyFileRep";
inline constexpr const char* kSVLegacyPreviewFolderName = "LegacyPreview";
// Segues.
inline constexpr const char* kSVShowDocumentSegue = "ShowDocument";
inline constexpr const char* kSVShowSettingsSegue = "ShowSettings";
// The import's serial queue.
inline constexpr const char* kSVImportQueueLabel = "import.serial.queue";

inline constexpr const char* kSVBrowserErrorDomain = "com.halvorix.Skanvo.SVRootDocumentController";
enum : long {
  SVBrowserNameRefusedError = 1,   // the naming rule refused the name
  SVBrowserMoveFailedError = 2,    // the package could not be moved, copied or removed
  SVBrowserLegacyEntryError = 3,   // the command does not act on a document of the older store
  SVBrowserNoSuchEntryError = 4,   // no list entry for that package
  SVBrowserImportError = 5,        // an archive that yields no document
  SVBrowserConversionError = 6,    // an older document that could not be converted
};

// What the scanner is made with: the source and the scan settings from the user defaults.
struct SVScannerSettings {
  int sourceType = 0;             // 0 camera, 2 photo library
  bool imageStabilization = true;  // "EnableImageStabilization"
  int processingOption = 0;        // "SVDefaultProcessingOption"
  int dateStyle = 0;               // "EnableTimestamp": 1 (short style) when on, else 0 (no stamp)
  bool batchMode = true;
  int paperSize = 0;               // "DefaultPaperSize"
  double previewWidth = 512, previewHeight = 512;
  double ppi = 180;                // of the "FileSize" preset
  double jpegQuality = 0.6;        // of the "FileSize" preset
};

// The sender of the "ShowDocument" segue: an index path of section 1, or the dictionary
// {"path": index path, "newDoc": flag}; anything else is refused.
struct SVShowDocumentSender {
  enum class Kind { IndexPath, Dictionary, Other, None };
  Kind kind = Kind::None;
  std::optional<NSIndexPath> path;
  bool newDoc = false;
  std::string otherClassName;  // for Kind::Other, named in the log
  static SVShowDocumentSender indexPath(NSIndexPath path) { return {Kind::IndexPath, path, false, {}}; }
  static SVShowDocumentSender dictionary(std::optional<NSIndexPath> path, bool newDoc) {
    return {Kind::Dictionary, path, newDoc, {}};
  }
};

// One finished import run: the packages moved into the documents folder, and why each file that
// yielded no document did not.
struct SVImportOutcome {
  std::vector<URL> imported;
  std::vector<NSError> failures;
};

class SVRootDocumentController : public UICollectionViewController,
                                 public SVDocumentItemCellDelegate,
                                 public SVDocumentItemMenuTarget,
                                 public SVRootDocumentHeaderViewDelegate,
                                 public SVRenameViewDelegate,
                                 public UISearchBarDelegate,
                                 public SVDocumentViewControllerDelegate,
                                 public HXCloudAccountInfoDelegate,
                                 public SVSharingManagerDelegate,
                                 public SVFaxInfoControllerDelegate,
                                 public SVHTTPServerDelegate {
 public:
  // initCommon: caches cleared on the first run of a new version, the four cache folders made,
  // "ShowsLegacyFiles" mirrored and observed, the backup-flag pass started once.
  SVRootDocumentController();
  ~SVRootDocumentController() override;

  // ---- scanner ----
  using ScannerFactory = std::function<UIViewControllerPtr(const SVScannerSettings& settings,
                                                           const std::shared_ptr<SVRootDocumentController>& browser)>;
  static void setScannerControllerFactory(ScannerFactory factory);
  static SVScannerSettings scannerSettingsForSourceType(int sourceType);
  // Presents the scanner for `sourceType` in full screen; false (logged) when none is available.
  bool presentScannerControllerAnimatedCompletion(int sourceType, bool animated, std::function<void()> completion);

  // ---- the document screen ----
  // Makes the screen the "ShowDocument" segue shows for an unopened document; the document view
  // registers it. Without one the segue is refused (logged).
  using DocumentScreenFactory = std::function<UIViewControllerPtr(
      const SVDocumentPtr& document, bool newDoc, const std::shared_ptr<SVRootDocumentController>& browser)>;
  static void setDocumentScreenFactory(DocumentScreenFactory factory);

  // ---- lifecycle ----
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillTransitionToSizeWithTransitionCoordinator(CGSize size,
                                                         UIViewControllerTransitionCoordinator& coordinator) override;
  UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleLightContent; }

  // ---- the list ----
  // Rebuilds the list from the documents folder without opening packages: each entry from its
  // cache in "FileRep" (rebuilt from the folder's date when missing, unreadable, without URL, or
  // when "ShouldClearThumbCache" is on), then the older store's documents with pages, sorted;
  // "ShouldClearThumbCache" is then false and the view reloaded. A cached preview is removed only
  // when it lies inside the preview cache folder. An item that is not a package folder is left
  // out with one log line and never removed.
  void updateFileList();
  // A new array of the list sorted by "SortOption" (stored as 0 when absent).
  std::vector<SVFileRepresentationPtr> sortedFileList();
  // `list` sorted for `option`: 0 date newest first, 2 oldest first, 1 name A–Z, any other value
  // name Z–A (names compared by the locale, ignoring case). Stable.
  static std::vector<SVFileRepresentationPtr> sortedListForOption(std::vector<SVFileRepresentationPtr> list, long option);
  // Deletes the four cache folders when this run is the first of a new app version.
  void clearCaches();
  const std::vector<SVFileRepresentationPtr>& fileList() const { return fileList_; }
  const std::optional<std::vector<SVFileRepresentationPtr>>& masterList() const { return masterList_; }
  // The entry of the package at `url` (compared by path), or nullptr.
  SVFileRepresentationPtr entryForURL(const URL& url) const;
  // Its row in fileList, or nullopt.
  std::optional<long> rowOfEntry(const SVFileRepresentation* entry) const;
  // The package URLs of the list (older-store entries have none), in list order.
  std::vector<URL> documentURLs() const;
  // updateFileList (kept for the scanner and start-up callers).
  void reloadDocuments() { updateFileList(); }
  // What the last scan started from this browser came to: the new document, or why it could not
  // be saved. nullopt until a scan has finished; a cancelled scan changes nothing.
  const std::optional<Result<URL>>& lastScannedDocument() const { return lastScannedDocument_; }
  // Records a finished scan and lists the documents again (the scanner's delegate calls it once
  // the scanner is gone); a new document is then opened in the document screen as new and, when
  // automatic upload is on, uploaded (uploadScannedDocument).
  void scanDidFinish(Result<URL> document);

  // ---- cloud accounts: those with automatic upload on, loaded when the view loads ----
  const std::vector<HXCloudAccountPtr>& enabledCloudAccounts() const { return enabledCloudAccounts_; }
  void setEnabledCloudAccounts(std::vector<HXCloudAccountPtr> accounts) { enabledCloudAccounts_ = std::move(accounts); }
  bool showCloudIcon() const { return !enabledCloudAccounts_.empty(); }
  bool autoUploadEnabled() const { return showCloudIcon(); }
  // False: the list builds start no automatic pass, for a browser shown only to be read (the list
  // command shows the stored upload states and sends nothing). Set before the view loads
  // (SVAppDelegate::setBrowserStartsAutomaticUploads, as the window loads it).
  void setStartsAutomaticUploads(bool starts) { startsAutomaticUploads_ = starts; }

  // ---- state ----
  bool isFirstLoadThisSession() const { return isFirstLoadThisSession_; }
  bool showHeader() const { return showHeader_; }
  bool showsLegacy() const { return showsLegacy_; }
  bool isEditingDocuments() const { return isEditing_; }
  CGSize viewSize() const { return viewSize_; }
  const SVRootDocumentHeaderViewPtr& headerView() const { return headerView_; }

  // ---- collection view ----
  long numberOfSectionsInCollectionView(UICollectionView&) override { return 2; }
  long collectionViewNumberOfItemsInSection(UICollectionView& collectionView, long section) override;
  UICollectionViewCellPtr collectionViewCellForItemAtIndexPath(UICollectionView& collectionView,
                                                               const NSIndexPath& indexPath) override;
  std::optional<CGSize> collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& cv, UICollectionViewLayout& layout,
                                                                   const NSIndexPath& ip) override;
  std::optional<CGFloat> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(UICollectionView& cv,
                                                                                      UICollectionViewLayout& layout,
                                                                                      long section) override;
  std::optional<UIEdgeInsets> collectionViewLayoutInsetForSectionAtIndex(UICollectionView& cv,
                                                                         UICollectionViewLayout& layout,
                                                                         long section) override;
  std::optional<CGFloat> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(UICollectionView& cv,
                                                                                 UICollectionViewLayout& layout,
                                                                                 long section) override;
  bool collectionViewShouldSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override {
    (void)cv;
    return ip.section != 0;
  }
  void collectionViewDidSelectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override;
  void collectionViewDidDeselectItemAtIndexPath(UICollectionView& cv, const NSIndexPath& ip) override;
  // The tile menu: Delete and Duplicate to the commands below, Rename to the rename overlay.
  void collectionViewPerformActionForItemAtIndexPath(SVDocumentItemAction action, const NSIndexPath& indexPath) override;

  // The flow layout's numbers for a collection view `width` wide, as the delegate answers them.
  struct LayoutMetrics {
    CGSize itemSize;
    double interItemSpacing;
    double lineSpacing;
    UIEdgeInsets insets;
    unsigned long columns;
  };
  LayoutMetrics documentLayoutMetrics() const;

  // ---- segues ----
  bool shouldPerformShowDocumentSegue(const SVShowDocumentSender& sender);
  // Performs "ShowDocument" (with `sender`) or "ShowSettings" when allowed; whether it did.
  bool checkAndPerformSegueWithIdentifierSender(const std::string& identifier, const SVShowDocumentSender& sender);

  // ---- the empty-list hint ----
  UILabel* helpLabel();
  void addHelpViews();
  void removeHelpViews();
  void positionHelpViews();
  bool isShowingHelp() const;

  // ---- header, sorting and search ----
  void headerViewDidSelectSortOption(SVRootDocumentHeaderView& header, int option) override;
  void headerViewDidTapSearch(SVRootDocumentHeaderView& header) override;
  void headerViewDidTapGrid(SVRootDocumentHeaderView& header) override;
  void headerViewDidTapList(SVRootDocumentHeaderView& header) override;
  UISearchBar* searchBar();
  void searchBarTextDidChange(UISearchBar& searchBar, const std::string& searchText) override;
  void searchBarCancelButtonClicked(UISearchBar& searchBar) override;
  // The search field's clear button: the whole list again.
  bool textFieldShouldClear();
  // fileList = the entries of masterList whose name or tags contain `text` ignoring case and
  // diacritics (all of them for nullopt or ""), then reload.
  void filterFileListWithText(const std::optional<std::string>& text);
  // The match rule of the search: name or tags contain `text`, case- and diacritic-insensitive.
  static bool entryMatchesSearchText(const SVFileRepresentation& entry, const std::string& text);

  // ---- rating prompt ----
  // The seconds-since-1970 clock the prompt reads (tests replace it; nullptr: the system clock).
  static void setClockForTesting(std::function<double()> clock);
  bool shouldShowRatingPrompt() const;
  // How many times the system review prompt was asked for in this process.
  static int ratingPromptRequests();

  // ---- edit mode, deletion, duplication ----
  UIBarButtonItemPtr actionItem();
  UIBarButtonItemPtr addItem();
  UIBarButtonItemPtr faxItem();
  UIBarButtonItemPtr wifiItem();
  UIBarButtonItemPtr trashItem();
  UIBarButtonItemPtr settingsItem();
  UIBarButtonItemPtr doneItem();
  UIBarButtonItemPtr editItem();
  std::vector<UIBarButtonItemPtr> leftBarButtonItemsForNormalMode();
  std::vector<UIBarButtonItemPtr> leftBarButtonItemsForEditMode();
  std::vector<UIBarButtonItemPtr> toolbarItemsForNormalMode();
  std::vector<UIBarButtonItemPtr> toolbarItemsForEditMode();
  static bool isPad();
  std::string editModeTitle() const;
  std::string selectedDocumentTitle() const;
  unsigned long numSelectedItems() const;
  std::vector<SVFileRepresentationPtr> selectedItems() const;
  void userClickedEdit();
  void userClickedDone();
  void userClickedSettings();
  void userClickedSelectAll();
  void userClickedClear();
  // Presents the "Delete %lu Documents" confirmation sheet.
  void userClickedDelete();
  // Deletes every selected entry (packages with their caches and upload records; older-store
  // entries through the store), then leaves edit mode. Returns the entries that could not be
  // deleted with why.
  std::vector<std::pair<SVFileRepresentationPtr, NSError>> userConfirmedDelete();
  // What the last confirmed deletion could not delete, with why.
  const std::vector<std::pair<SVFileRepresentationPtr, NSError>>& lastDeleteFailures() const { return lastDeleteFailures_; }
  // The tile menu's Delete for the entry at `indexPath` (section 1).
  Result<void> deleteAction(const NSIndexPath& indexPath);
  // The tile menu's Duplicate: the package copied to the next free "Name (n)" (the next one again
  // when another run takes that name first), holding the package's lock while it is copied, so
  // the copy is of a whole save; the new URL. Fails when the lock is not had in time (busy).
  Result<URL> duplicateAction(const NSIndexPath& indexPath);

  // ---- renaming ----
  void documentItemCellDidClickName(SVDocumentItemCell& cell) override;
  // The naming rule: nothing validFilename would change, not only dots, no control characters,
  // not longer than the file system allows, and no "<name>.skanvo" in the package's folder, in
  // this or another Unicode spelling (composed or decomposed accents).
  static bool shouldRenameFileAtURLToName(const URL& url, const std::string& name);
  bool renameViewShouldReturnWithText(SVRenameView& view, const std::string& text) override;
  void renameViewDidFinishWithText(SVRenameView& view, const std::string& text) override;
  void renameViewDidCancel(SVRenameView& view) override;
  void closeRenameView(SVRenameView& view);
  // Renames the entry at `row` to `name`: the package moved, the list entry re-archived under the
  // new name and moved to its sorted place, the upload records re-keyed and the cloud told. Fails
  // (nothing changed) for a refused name, an older-store entry or a failed move.
  Result<URL> renameEntryAtRowToName(long row, const std::string& name);
  // The cloud side of a rename (SVRootDocumentController+AutoUpload.cpp).
  virtual void renameDocumentInCloudOldURLNewURL(const SVDocumentPtr& document, const URL& oldURL, const URL& newURL);
  SVRenameView* renameView() const { return renameView_.get(); }
  // The outcome of the last rename the overlay finished (nullopt before any).
  const std::optional<Result<URL>>& lastRenameResult() const { return lastRenameResult_; }

  // ---- automatic upload (SVRootDocumentController+AutoUpload.cpp) ----
  // Whether an unforced pass uploads a document of summary `status`: 0, 3 and 5 yes; 2 only
  // during the session's first load; 1, 4 and anything else no.
  static bool shouldAutoUploadIsFirstLoad(int status, bool isFirstLoad);
  // A pass over a copy of the list on the global background queue: every document the table
  // picks (or every one when forced) is opened, uploaded to `accounts` (enabledCloudAccounts
  // when nullopt) with fingerprints compared, and closed. Main thread.
  void handleAutoUploadsWithForceUploadForCloudAccounts(bool force,
                                                       const std::optional<std::vector<HXCloudAccountPtr>>& accounts);
  // Uploads one open document's PDF (written anew) to `accounts` when automatic upload is on;
  // unforced, leaves out the accounts already holding a successful record and drops records of
  // accounts no longer saved. The pending statuses are stored at once. Main thread.
  void uploadDocumentForCloudAccountsForceUploadCompareLocalHash(const SVDocumentPtr& document,
                                                                 const std::vector<HXCloudAccountPtr>& accounts,
                                                                 bool forceUpload, bool compareLocalHash);
  // Refreshes the tile of the document file `fileName` (any thread; the work runs on main).
  void updateFileRep(const std::string& fileName);
  // The upload-error alert of the tile's document, with its remedy.
  void documentItemCellDidClickCloudIcon(SVDocumentItemCell& cell) override;
  UIAlertActionPtr cloudRetryUploadActionAccount(const SVDocumentPtr& document, const HXCloudAccountPtr& account);
  UIAlertActionPtr cloudOverwriteActionAccountIsRename(const SVDocumentPtr& document, const HXCloudAccountPtr& account,
                                                      bool isRename);
  // Moves the remote copies of every listed document on `account` (on the browser's moves queue,
  // where the move's result is also taken in).
  void moveCloudFilesFromFolderToFolder(const HXCloudAccountPtr& account, const HXCloudFilePtr& fromFolder,
                                        const HXCloudFilePtr& toFolder);
  // The block a cloud rename calls when a remote copy is gone: under the browser's one PDF lock,
  // a fresh PDF of the document's current pages; its path, or nullopt. Any thread.
  HXCloudSession::CreatePDFBlock createPDFBlockForDocument(const SVDocumentPtr& document);
  // The five cloud notifications (registered in viewDidLoad).
  void didReceiveUploadStatus(const NSNotification& notification);
  void didReceiveAuthStatus(const NSNotification& notification);
  void didReceiveAccountUnlinkedNotification(const NSNotification& notification);
  void didReceiveDefaultFolderNotification(const NSNotification& notification);
  void didReceiveAutoUploadFlagChangedNotification(const NSNotification& notification);
  // HXCloudAccountInfoDelegate.
  void didUpdateCloudAccount(const HXCloudAccountPtr& account) override;
  void didUnlinkAccount(const HXCloudAccountPtr& account) override;
  // Automatic-upload work this browser started that has not come back: passes still handing
  // documents over, renames not yet handed over (from the rename itself), upload and rename runs
  // whose statuses have not arrived, and moves of remote copies whose result has not arrived.
  // Each counts until the records its answer sets are queued for the registry, so a wait for 0
  // followed by a sync block on the status queue sees them. Main thread.
  int cloudWorkInFlight() const;
  // A new scan's upload: the package at `url` is opened and its PDF sent to every account that
  // uploads automatically, without comparing fingerprints, then closed. Until it is handed over,
  // the passes leave that document out, so it is not sent twice. Main thread.
  void uploadScannedDocument(const URL& url);

  // ---- sharing, fax and Wi-Fi (SVRootDocumentController+Sharing.cpp) ----
  // The edit-mode Action item: closes what the browser presents, or shares the selected documents.
  void userClickedAction(const UIBarButtonItemPtr& sender);
  // The one way into sharing: hands `entries` (documents of the older store left out, the user
  // told) to the share engine and presents the "Share and Print" screen (in backup mode the
  // "Backup Options" screen with only "Send to iTunes" and "Save to Cloud") from `presenter`.
  void presentShareControllerForFilesFromControllerFromButtonItemSourceRectSourceViewIsBackup(
      const std::vector<SVFileRepresentationPtr>& entries, const UIViewControllerPtr& presenter,
      const UIBarButtonItemPtr& buttonItem, CGRect sourceRect, const UIViewPtr& sourceView, bool isBackup);
  // The settings screen's backup export: every document, as one backup, from `settings`.
  void settingsControllerWantsToExportBackupWithSourceRectAndSourceView(const UIViewControllerPtr& settings,
                                                                         CGRect sourceRect, const UIViewPtr& sourceView);
  // The fax item: the companion app through "skanvofax:", else its information screen.
  void userClickedFax();
  void dismissFaxInfoController() override;
  // The Wi-Fi item: starts the download server and shows its alert, whose Done stops it. A server
  // that cannot start (its port taken) is said in an alert of its own.
  void userDidTapWifi();
  bool enableWifi() const { return enableWifi_; }
  // The download server, made on first use with this browser as its delegate; its addresses are
  // listed then, as when the app becomes active.
  const std::shared_ptr<SVHTTPServer>& httpServer();
  void httpServerIsEnabled(SVHTTPServer& server, bool enabled) override;
  void httpServerUserClickedDone(SVHTTPServer& server) override;
  // A finished upload of several documents marks each of them shared.
  void sharingManagerUploadDidFinish(SVSharingManager& manager) override;

  // ---- the document view's delegate (SVRootDocumentController+DocumentView.cpp) ----
  void documentViewControllerWithChange(SVDocumentViewController& controller, bool changed) override;
  void documentViewControllerDidFinishByDeletingAllPages(SVDocumentViewController& controller) override;
  bool documentViewcontrollerShouldRenameDocument(SVDocumentViewController& controller, const std::string& name) override;
  void documentViewControllerDidRenameFileWithURLToNewURL(SVDocumentViewController& controller, const URL& oldURL,
                                                          const URL& newURL) override;
  void documentViewControllerUploadPDFToAccounts(SVDocumentViewController& controller,
                                                 const std::vector<HXCloudAccountPtr>& accounts) override;
  void documentViewControllerDidShareDocuments(SVDocumentViewController& controller,
                                               const std::vector<URL>& documents) override;
  void documentViewControllerDidCreateDocumentFromExistingToNewURL(SVDocumentViewController& controller,
                                                                  const URL& newURL) override;
  // The entry of the package at `url`: a new preview, the package's date, re-archived, moved to
  // its sorted place.
  void updateModifedItemRep(const URL& url);

  // ---- importing ----
  // Imports single documents (".skv") and backups (".bskv") behind one "Importing ..." overlay:
  // every archive is checked whole before anything is written (see SVDocumentArchive.h), each
  // document moved in under a free name, its recorded import date given to the folder; then the
  // list is rebuilt and the overlay hidden. Returns at once; `completion` (may be empty) runs on
  // the main queue at the end with what was imported and what was refused.
  void importFiles(const std::vector<URL>& files, std::function<void(SVImportOutcome)> completion = nullptr);
  // One single-document archive (any thread): unpacked and checked into the private tmp, then
  // moved into place on the main queue; `completion` gets the new URL or the error.
  void importSkvFileAtURLWithCompletion(const URL& url, std::function<void(Result<URL>)> completion);
  // Moves a package unpacked into the private tmp into place on the main queue and removes its
  // unpacking folder; `completion` (main queue) gets the new URL or the error.
  static void placeUnpackedPackage(const URL& package, std::function<void(Result<URL>)> completion);
  // Moves the package into the documents folder under HXUniqueFileName; the new URL.
  static Result<URL> importSVDocumentAtURL(const URL& packageURL);
  HXProgressOverlayView* progressOverlay() const;
  // True while an import run has not finished.
  bool isImporting() const { return importRunsInFlight_ > 0; }

  // ---- documents of older versions ----
  void presentUpdateFormatPromptForFileWithMessage(const SVLegacyFileRepresentationPtr& entry, const std::string& message);
  // Converts the entry's document on a store stack of its own, moves the package in, adds it to
  // the list and opens it (after the "Import Warning" when images were missing). `completion`
  // (may be empty) gets the new package's URL or the error, on the main queue.
  void updateLegacyFile(const SVLegacyFileRepresentationPtr& entry, std::function<void(Result<URL>)> completion = nullptr);
  bool isConverting() const { return conversionsInFlight_ > 0; }
  // The outcome of the last conversion (nullopt before any).
  const std::optional<Result<URL>>& lastConversionResult() const { return lastConversion_; }

 private:
  void registerCloudObservers();
  // fileList sorted again; the entry's tile moved from `oldRow` to its new place and reloaded.
  void resortAndMoveTile(const SVFileRepresentationPtr& entry, long oldRow);
  // Seconds since 1970 by the rating prompt's clock.
  static double currentTime();
  // Writes the document's PDF anew and hands it to the task manager for `targets` with the
  // document's records; the statuses answered at once are stored. Main thread.
  void handOverPDFOfDocument(const SVDocumentPtr& document, const std::vector<HXCloudAccountPtr>& targets,
                             bool overwrite, bool compareLocalHash);
  void reloadEnabledCloudAccounts();
  // Takes the view off the screen (popped, or dismissed when presented); then `completion`.
  void closeDocumentView(SVDocumentViewController& controller, std::function<void()> completion);
  void setUpCollectionView();
  void applyNormalModeBars();
  void refreshSelectionState();
  Result<void> deleteLegacyEntry(const SVLegacyFileRepresentation& entry);
  void removeCachesOfEntry(const SVFileRepresentation& entry);
  void showAlert(const std::string& title, const std::string& message);
  UIViewPtr titleImageView();

  std::vector<SVFileRepresentationPtr> fileList_;
  std::optional<std::vector<SVFileRepresentationPtr>> masterList_;
  std::vector<HXCloudAccountPtr> enabledCloudAccounts_;
  bool isFirstLoadThisSession_ = false;
  bool showHeader_ = true;
  bool showsLegacy_ = false;
  bool isEditing_ = false;
  SVRootDocumentHeaderViewPtr headerView_;
  UISearchBarPtr searchBar_;
  UILabelPtr helpLabel_;
  UIViewPtr helpArrow_;
  CGSize viewSize_ = CGSizeZero;
  UIBarButtonItemPtr edit_, done_, settings_, trash_, action_, add_, faxButton_, wifi_;
  bool enableWifi_ = false;
  std::shared_ptr<SVHTTPServer> httpServer_;
  // Marks the listed packages shared (their tiles show it).
  void markDocumentsShared(const std::vector<URL>& documents);
  std::shared_ptr<SVRenameView> renameView_;
  HXProgressOverlayViewPtr overlay_;
  int importRunsInFlight_ = 0;
  std::shared_ptr<void> defaultsObserver_;
  std::vector<std::pair<SVFileRepresentationPtr, NSError>> lastDeleteFailures_;
  std::optional<Result<URL>> lastRenameResult_;
  int conversionsInFlight_ = 0;
  std::optional<Result<URL>> lastConversion_;
  std::optional<Result<URL>> lastScannedDocument_;
  std::vector<NotificationObservation> cloudObservers_;
  // One lock over every PDF the browser makes, so that no two writes of one document's NAME.pdf
  // overlap (rename blocks run on the cloud framework's threads). Shared with those blocks.
  std::shared_ptr<std::mutex> pdfLock_ = std::make_shared<std::mutex>();
  // cloudWorkInFlight: passes and renames handing over (any thread), upload runs per file URL
  // path (main).
  std::shared_ptr<std::atomic<int>> passesInFlight_ = std::make_shared<std::atomic<int>>(0);
  std::map<std::string, int> uploadRunsAwaitingStatus_;
  bool startsAutomaticUploads_ = true;
  // Moves handed to the task manager whose result has not come (any thread: results arrive on
  // the sessions' threads).
  std::shared_ptr<std::atomic<int>> movesInFlight_ = std::make_shared<std::atomic<int>>(0);
  // Where a move is requested and its "pending" records queued, and where its result's records
  // are queued after them: one at a time, so a quick result is never overwritten by "pending".
  DispatchQueuePtr movesQueue_ = DispatchQueue::makeSerial("SVRootDocumentController.moves.serial.queue");
  // The file names of new scans whose own upload has not been handed over yet (main thread).
  std::set<std::string> scansUploading_;
};
