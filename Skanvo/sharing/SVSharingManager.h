// Skanvo/sharing/SVSharingManager.h — the app's one share engine. It takes what to send (one
// document, chosen pages of one document, or several documents), turns it into the share format
// with the document's export files, and hands the file to the target picked on the "Share and
// Print" screen:
//
//   state  target                      hand-off on this machine
//   1, 2   e-mail, e-mail to myself    the shared mail presenter (its composer writes the outbox)
//   3      open in                     the open-in menu (the desktop's opener)
//   4      print                       the print sheet (CUPS)
//   5      fax                         the fax companion's shared folder and its "skanvofax:" link
//   6      "Send to iTunes"            the app's Documents folder, under a free name
//   10     photo library               each chosen page's enhanced JPEG, saved as it is
//   12     "Save to Cloud"             the document picker in export mode
//   13, 7  cloud / remote account      left to the uploads (seams below)
//
// Every share begins with beginShare(), so nothing of an earlier share (documents, pages,
// format, anchors) goes out with a later one. Everything here runs on the main queue; only the
// export of each document runs on the engine's export queue, and its result comes back to the
// main queue before any screen, close or completion. At most one document is open for export
// at a time, and every document the engine opens is closed again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudAccount.h"
#include "HXScanner/HXProgressOverlayView.h"
#include "Skanvo/core/SVDocument.h"
#include "Skanvo/sharing/HXShareSelectController.h"
#include "Skanvo/sharing/SVPageOrDocumentSelectController.h"
#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/print/UIPrintInteractionController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIDocumentInteractionController.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UIViewController.h"

class SVSharingManager;
using SVSharingManagerPtr = std::shared_ptr<SVSharingManager>;

// The picked target.
enum SVSharingState : long {
  SVSharingStateNone = 0,
  SVSharingStateEmail = 1,
  SVSharingStateEmailSelf = 2,
  SVSharingStateOpenIn = 3,
  SVSharingStatePrint = 4,
  SVSharingStateFax = 5,
  SVSharingStateiTunes = 6,
  SVSharingStateKeychain = 7,
  SVSharingStatePhotoLibrary = 10,
  SVSharingStateDocumentMenu = 12,
  SVSharingStateCloud = 13,
};

// User defaults the engine reads.
inline constexpr const char* kSVSharingFormatKey = "SharingFormat";
inline constexpr const char* kSVMyEmailKey = "MyEmail";
inline constexpr const char* kSVShowEmailSignatureKey = "ShowEmailSignature";

// Errors of a share's preparation.
inline constexpr const char* kSVShareErrorDomain = "com.halvorix.skanvo";
enum : long {
  SVShareOpenError = 1,        // a document of the share could not be opened (the message names it)
  SVShareNothingError = 2,     // nothing was chosen to share
  SVShareConvertError = 3,     // a document of several could not be converted (the message names it)
};
// Errors of the fax hand-off.
inline constexpr const char* kSVSharingManagerErrorDomain = "com.halvorix.Skanvo.SVSharingManager";

class SVSharingManagerDelegate {
 public:
  virtual ~SVSharingManagerDelegate() = default;
  // An upload to a cloud or remote account has finished; `manager.files()` (or, for one document,
  // `manager.fileURL()`) names what was sent.
  virtual void sharingManagerUploadDidFinish(SVSharingManager& manager) { (void)manager; }
};

// The screen that presents the fax information screen is told to take it down.
class SVFaxInfoControllerDelegate {
 public:
  virtual ~SVFaxInfoControllerDelegate() = default;
  virtual void dismissFaxInfoController() = 0;
};

class SVSharingManager : public HXShareSelectControllerDelegate,
                         public SVPageOrDocumentSelectControllerDelegate,
                         public UIDocumentInteractionControllerDelegate,
                         public UIDocumentPickerDelegate,
                         public UIPrintInteractionControllerDelegate,
                         public std::enable_shared_from_this<SVSharingManager> {
 public:
  static SVSharingManagerPtr sharedManager();
  SVSharingManager();

  // Forgets everything of the share before: what to send, the pages, the modes, the anchors, the
  // picked target and account. Callers call it first, then set what this share sends.
  void beginShare();
  // Closes the engine's open-in menu and its preview and the print sheet.
  void dismissAllPopovers();

  // ---- what to send (set by the caller before the share screen shows) ----
  const std::optional<URL>& fileURL() const { return fileURL_; }
  void setFileURL(std::optional<URL> url) { fileURL_ = std::move(url); }
  const std::optional<std::vector<URL>>& files() const { return files_; }
  void setFiles(std::optional<std::vector<URL>> files) { files_ = std::move(files); }
  // 0-based page indexes of the one document, in this order; nullopt sends every page.
  const std::optional<std::vector<long>>& pagesToSend() const { return pagesToSend_; }
  void setPagesToSend(std::optional<std::vector<long>> pages) { pagesToSend_ = std::move(pages); }
  // Each target first asks "All Pages" or "Current Page Only".
  bool pageShareMode() const { return pageShareMode_; }
  void setPageShareMode(bool v) { pageShareMode_ = v; }
  // The format is forced to the document archive and several documents go into one ".bskv".
  bool isBackupExport() const { return isBackupExport_; }
  void setIsBackupExport(bool v) { isBackupExport_ = v; }
  UIBarButtonItemPtr buttonItem() const { return buttonItem_.lock(); }
  void setButtonItem(const UIBarButtonItemPtr& item) { buttonItem_ = item; }
  CGRect openInSourceFrame() const { return openInSourceFrame_; }
  void setOpenInSourceFrame(CGRect r) { openInSourceFrame_ = r; }
  UIViewPtr openInSourceView() const { return openInSourceView_; }
  void setOpenInSourceView(UIViewPtr v) { openInSourceView_ = std::move(v); }
  // Presents every sheet and alert; the screen it presents is dismissed when a file is ready.
  UIViewControllerPtr activeController() const { return activeController_.lock(); }
  void setActiveController(const UIViewControllerPtr& controller) { activeController_ = controller; }
  std::weak_ptr<SVSharingManagerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<SVSharingManagerDelegate> d) { delegate_ = std::move(d); }

  // ---- working state ----
  HXShareSelectControllerPtr shareController() const { return shareController_.lock(); }
  long state() const { return state_; }
  long shareFormat() const { return shareFormat_; }
  long pageOrDocOption() const { return pageOrDocOption_; }
  const UIDocumentInteractionControllerPtr& docInteractionController() const { return docInteractionController_; }
  const std::optional<PlistDictionary>& keychainItemLookup() const { return keychainItemLookup_; }
  const HXCloudAccountPtr& account() const { return account_; }
  // The overlay of the preparation or the photo saving while it shows.
  const HXProgressOverlayViewPtr& progressOverlay() const { return overlay_; }
  // Whether a share's preparation or hand-off is still running (a completion is awaited).
  bool isBusy() const { return busy_; }
  // The file the last hand-off gave its target (tests and the command line report it).
  const std::optional<std::string>& lastExportPath() const { return lastExportPath_; }
  // Where the last "Send to iTunes" or fax hand-off stored its file.
  const std::optional<std::string>& lastStoredPath() const { return lastStoredPath_; }
  // The print sheet the last print showed (nullptr before).
  const UIPrintInteractionControllerPtr& printSheet() const { return printSheet_; }

  // ---- the export ----
  // The export file of the opened `document` in `format` for `pages` (nullopt: all), as the
  // format table says: 0 the ".skv" archive (pages ignored), 1 a PDF, 2 one JPEG of a one-page
  // document, else a zip of JPEGs; any other format: no file and no error (nullopt). Runs on the
  // caller's thread and touches no state of the engine.
  static Result<std::optional<std::string>> exportFile(long format, const SVDocument& document,
                                                       const std::optional<std::vector<long>>& pages);
  // The pages this share exports: none (all) when the page chooser answered "All Pages".
  std::optional<std::vector<long>> effectivePages() const;
  // Converts the share's documents in `format` (the archive for a backup), showing the overlay on
  // `visibleController`'s view; the screen activeController presents goes away; then
  // `completion(path, error)` on the main queue, exactly once. With nothing to share the
  // completion gets SVShareNothingError.
  void convertFileFormatVisibleControllerCompletionHandler(long format, const UIViewControllerPtr& visibleController,
                                                           std::function<void(std::optional<std::string>, std::optional<NSError>)> completion);

  // ---- targets ----
  void presentEmail();
  void presentEmailSelf();
  void presentOpenIn();
  void presentDocumentMenu();
  void presentPrinter();
  void presentPhoto();
  void saveToSharediTunesFolder();
  void presentFax();
  void presentFaxWithVisibleController(const UIViewControllerPtr& visibleController);
  // The fax companion's shared folder ("addfaxfile" in the app group's container of the app home).
  static std::optional<std::string> sharedDirectoryURL();
  // The link that hands the file `name` of that folder to the fax app: "skanvofax:addfaxfile/"
  // and the name percent-encoded.
  static std::optional<URL> faxURLForFileName(const std::string& name);
  // Seams for the uploads, which come with the cloud and remote-account work: today they only
  // end the pick (nothing is sent, nothing is reported as sent).
  void presentSession();
  void presentCloudSessionForAccount(const HXCloudAccountPtr& account);

  // The file-error alert: "File Error" / "Unable to create PDF file for sharing. %@".
  void showFileCreateError(const NSError& error);
  void pushPageDocumentSelectionController(UINavigationController& navigation);

  // Whether `address` can be an e-mail address: one "@" between a non-empty name and a domain
  // with a dot, no blanks, controls, commas, semicolons or angle brackets.
  static bool isPlausibleEmailAddress(const std::string& address);

  // ---- HXShareSelectControllerDelegate ----
  void shareSelectControllerDidCancel(HXShareSelectController& screen) override;
  void shareSelectControllerDidPickEmail(HXShareSelectController& screen) override;
  void shareSelectControllerDidPickEmailSelf(HXShareSelectController& screen) override;
  void shareSelectControllerDidPickOpenIn(HXShareSelectController& screen) override;
  void shareSelectControllerDidPickPrint(HXShareSelectController& screen) override;
  void shareSelectControllerDidPickFax(HXShareSelectController& screen) override;
  void shareSelectControllerDidPickPhotoLibrary(HXShareSelectController& screen) override;
  void shareSelectControllerDidPickiTunes(HXShareSelectController& screen) override;
  void shareSelectControllerDidPickDocumentMenu(HXShareSelectController& screen) override;
  void shareSelectControllerDidSelectCloudAccount(HXShareSelectController& screen, const HXCloudAccountPtr& account) override;
  void shareSelectControllerDidPickKeychainItem(HXShareSelectController& screen, const PlistDictionary& lookup) override;
  bool shareSelectControllerDidPickAddAccount(HXShareSelectController& screen) override;
  void shareSelectControllerDidSelectFormat(HXShareSelectController& screen, long format) override;

  // ---- the page chooser, the open-in menu, the picker ----
  void pageOrDocumentSelectControllerDidSelectOption(SVPageOrDocumentSelectController& screen, long option) override;
  void documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController& controller,
                                                               const std::string& application) override;
  void documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& picker, const URL& url) override;
  void documentPickerWasCancelled(UIDocumentPickerViewController& picker) override;

 private:
  using ConvertCompletion = std::function<void(std::optional<std::string>, std::optional<NSError>)>;
  void pick(HXShareSelectController& screen, long state);
  void runTarget(long state);
  void presentEmailTo(std::optional<std::string> address, const char* logText);
  void endHandOff();
  void showAlert(const std::string& title, const std::string& message);
  void showOverlay(const UIViewControllerPtr& on, const std::string& text);
  void hideOverlay();
  void convertOne(long format, ConvertCompletion completion);
  void convertNext(std::shared_ptr<struct SVShareBatch> batch);
  void finishConversion(ConvertCompletion completion, std::optional<std::string> path, std::optional<NSError> error);
  void collectPages(std::shared_ptr<struct SVPhotoSave> save, size_t index);
  void saveNextImage(std::shared_ptr<struct SVPhotoSave> save);
  void didFinishSavingImages(size_t pages, size_t errors);
  void askForOwnAddress(HXShareSelectController& screen);

  std::optional<URL> fileURL_;
  std::optional<std::vector<URL>> files_;
  std::optional<std::vector<long>> pagesToSend_;
  bool pageShareMode_ = false;
  bool isBackupExport_ = false;
  std::weak_ptr<UIBarButtonItem> buttonItem_;
  CGRect openInSourceFrame_ = CGRectZero;
  UIViewPtr openInSourceView_;
  std::weak_ptr<UIViewController> activeController_;
  std::weak_ptr<SVSharingManagerDelegate> delegate_;

  std::weak_ptr<HXShareSelectController> shareController_;
  UIDocumentInteractionControllerPtr docInteractionController_;
  long state_ = SVSharingStateNone;
  long shareFormat_ = 0;
  long pageOrDocOption_ = SVPageOrDocumentOptionAllPages;
  std::optional<PlistDictionary> keychainItemLookup_;
  HXCloudAccountPtr account_;
  HXProgressOverlayViewPtr overlay_;
  UIPrintInteractionControllerPtr printSheet_;  // the sheet this engine showed last
  bool busy_ = false;
  std::optional<std::string> lastExportPath_;
  std::optional<std::string> lastStoredPath_;
  // The export of each document runs here, one at a time.
  DispatchQueuePtr exportQueue_;
};
