// Skanvo/sharing/SVSharingManager.cpp — see SVSharingManager.h.
//
//   beginShare / dismissAllPopovers      a share starts clean
//   shareSelectController…               a tap on the share screen: state, page chooser, target
//   exportFile / convert…                the export files, one document at a time
//   present… / saveToSharediTunesFolder  the hand-off to each target
//   presentFaxWithVisibleController      the fax companion's shared folder and link
#include "Skanvo/sharing/SVSharingManager.h"

#include <algorithm>
#include <filesystem>

#include "HXCloud/core/HXCloudAccountsViewController.h"
#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXMailPresenter.h"
#include "HXCommon/NSFileManager+HXBase.h"
#include "Skanvo/core/HXFileHelpers.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/SVUTIHelper.h"
#include "Skanvo/sharing/HXMailPresenter+Skanvo.h"
#include "Skanvo/sharing/SVDocument+Export.h"
#include "Skanvo/sharing/SVFaxInfoViewController.h"
#include "platform/analytics/SKAnalytics.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileCoordinator.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSBundle.h"
#include "platform/photos/Photos.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"

namespace fs = std::filesystem;

// Several documents converted one after another.
struct SVShareBatch {
  // Converted strictly in this order, which is also the order of the files handed to the final
  // zip.
  std::vector<URL> urls;
  // The document to convert next, and so also the number already finished.
  size_t index = 0;
  long format = 0;
  // nullopt means every page; a list applies to each document of the batch alike.
  std::optional<std::vector<long>> pages;
  // One entry per document that gave a file. It can be shorter than urls, since exportFile yields
  // no path for an unknown format.
  std::vector<std::string> paths;
  // Receives the path of the one file or of the zip around several, or else an error.
  std::function<void(std::optional<std::string>, std::optional<NSError>)> completion;
};

// The photo library's save: the page images collected, then saved last page first.
struct SVPhotoSave {
  std::vector<URL> urls;
  std::optional<std::vector<long>> pages;  // nullopt: every page
  // Holds the images of every document at once: saving starts only after the last document was
  // read.
  std::vector<PlistData> images;
  // The image to save next. It counts down, and -1 means none are left.
  long index = -1;
  // Failed saves are counted, not retried, and don't stop the rest.
  size_t numErrors = 0;
};

namespace {

constexpr const char* kFaxAppGroup = "group.com.halvorix.SkanvoFax";
constexpr const char* kFaxFolder = "addfaxfile";
constexpr const char* kFaxScheme = "skanvofax";

std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }

// The localized `format` with each "%@", "%lu" and "%d" replaced by the next of `values`.
std::string fill(const std::string& format, const std::vector<std::string>& values) {
  // The translation is looked up first and then scanned once, so a "%" inside an inserted value is
  // not expanded again. Placeholders left over when the values run out stay in the text as they
  // are.
  std::string text = localized(format), out;
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && next < values.size()) {
      for (const char* spec : {"%@", "%lu", "%d"}) {
        const size_t n = std::char_traits<char>::length(spec);
        if (text.compare(i, n, spec) == 0) {
          out += values[next++];
          // The loop's own ++i covers the last character: for "%lu" n is 3, so i moves by 2 here
          // and by 1 there.
          i += n - 1;
          // Leaves the inner loop and also skips the append below, which would copy a character of
          // the placeholder.
          goto replaced;
        }
      }
    }
    out += text[i];
  replaced:;
  }
  return out;
}

// The name without folder and extension: "/docs/Trip.skv" gives "Trip".
std::string documentName(const URL& url) { return fs::path(url.path()).stem().string(); }

NSError openError(const URL& url) {
  return NSError(kSVShareErrorDomain, SVShareOpenError, "The document \"" + documentName(url) + "\" could not be opened.");
}

// The controller on top of `base`'s presentation chain.
UIViewControllerPtr topOf(UIViewControllerPtr base) {
  while (base && base->presentedViewController()) base = base->presentedViewController();
  // A null base comes back as null, so callers have to check the result.
  return base;
}

}  // namespace

SVSharingManagerPtr SVSharingManager::sharedManager() {
  // A function-local static is initialised once, even with several threads calling, so the mail
  // setup is installed a single time and before the manager can be used.
  static const SVSharingManagerPtr shared = [] {
    HXMailPresenter_Skanvo::install();
    return std::make_shared<SVSharingManager>();
  }();
  return shared;
}

// A serial queue runs one export at a time, away from the main queue, so the user interface stays
// responsive during long conversions.
SVSharingManager::SVSharingManager() : exportQueue_(DispatchQueue::makeSerial("com.halvorix.skanvo.share.export")) {}

// Must run before the caller sets the file, the pages or the button of the new share, because it
// clears them all. busy_, the overlay and the open menu or print sheet are left alone;
// dismissAllPopovers handles the last two.
void SVSharingManager::beginShare() {
  fileURL_.reset();
  files_.reset();
  pagesToSend_.reset();
  pageShareMode_ = false;
  isBackupExport_ = false;
  buttonItem_.reset();
  openInSourceFrame_ = CGRectZero;
  openInSourceView_.reset();
  shareController_.reset();
  state_ = SVSharingStateNone;
  shareFormat_ = 0;
  // Outside page mode this has no effect; inside it, the page chooser overwrites it before a
  // target runs.
  pageOrDocOption_ = SVPageOrDocumentOptionAllPages;
  keychainItemLookup_.reset();
  account_.reset();
  lastExportPath_.reset();
  lastStoredPath_.reset();
}

// Only dismisses what is shown: both pointers are kept, so a later call may dismiss the same
// objects again.
void SVSharingManager::dismissAllPopovers() {
  if (docInteractionController_) {
    docInteractionController_->dismissMenuAnimated(true);
    docInteractionController_->dismissPreviewAnimated(true);
  }
  if (printSheet_ && printSheet_->isPresented()) printSheet_->dismissAnimated(true);
}

// ---- the share screen's taps -------------------------------------------------------------------

void SVSharingManager::pick(HXShareSelectController& screen, long state) {
  // Kept for the targets, which put their progress overlay on this screen.
  shareController_ = screen.sharedAs<HXShareSelectController>();
  // Remembered because in page mode the target starts later, when the page chooser answers and
  // calls runTarget with this state.
  state_ = state;
  if (pageShareMode_) {
    // In page mode the target waits for the chooser's answer; without a navigation controller
    // there is nothing to push onto and no target starts.
    if (auto navigation = screen.navigationController()) pushPageDocumentSelectionController(*navigation);
    return;
  }
  pageOrDocOption_ = SVPageOrDocumentOptionAllPages;
  runTarget(state);
}

// Called directly from pick, or from the page chooser's answer with the remembered state.
// SVSharingStateNone falls to the default and does nothing.
void SVSharingManager::runTarget(long state) {
  switch (state) {
    case SVSharingStateEmail: presentEmail(); break;
    case SVSharingStateEmailSelf: presentEmailSelf(); break;
    case SVSharingStateOpenIn: presentOpenIn(); break;
    case SVSharingStatePrint: presentPrinter(); break;
    case SVSharingStateFax: presentFax(); break;
    case SVSharingStateiTunes: saveToSharediTunesFolder(); break;
    case SVSharingStateKeychain: presentSession(); break;
    case SVSharingStatePhotoLibrary: presentPhoto(); break;
    case SVSharingStateDocumentMenu: presentDocumentMenu(); break;
    // Reached only through the page chooser, so the account comes from the member stored when it
    // was picked.
    case SVSharingStateCloud: presentCloudSessionForAccount(account_); break;
    default: break;
  }
}

void SVSharingManager::shareSelectControllerDidCancel(HXShareSelectController& screen) {
  // The dismissal must start at whatever was presented: the navigation controller when the screen
  // sits in one, otherwise the screen itself.
  UIViewController* shown = screen.navigationController() ? static_cast<UIViewController*>(screen.navigationController()) : &screen;
  if (auto presenter = shown->presentingViewController()) presenter->dismissViewControllerAnimatedCompletion(true, nullptr);
}

void SVSharingManager::shareSelectControllerDidPickEmail(HXShareSelectController& s) { pick(s, SVSharingStateEmail); }
void SVSharingManager::shareSelectControllerDidPickOpenIn(HXShareSelectController& s) { pick(s, SVSharingStateOpenIn); }
void SVSharingManager::shareSelectControllerDidPickPrint(HXShareSelectController& s) { pick(s, SVSharingStatePrint); }
void SVSharingManager::shareSelectControllerDidPickFax(HXShareSelectController& s) { pick(s, SVSharingStateFax); }
void SVSharingManager::shareSelectControllerDidPickiTunes(HXShareSelectController& s) { pick(s, SVSharingStateiTunes); }
void SVSharingManager::shareSelectControllerDidPickDocumentMenu(HXShareSelectController& s) {
  pick(s, SVSharingStateDocumentMenu);
}

// A plausibility test and not a full syntax check: exactly one "@" with something before it, no
// blanks or list punctuation, and a dotted domain.
bool SVSharingManager::isPlausibleEmailAddress(const std::string& address) {
  const size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) return false;
  // Read as unsigned char so that UTF-8 bytes from 0x80 up don't compare as negative and fail the
  // "<= ' '" test. The comma and semicolon are refused because they separate addresses and could
  // turn one recipient into several.
  for (unsigned char c : address) {
    if (c <= ' ' || c == 0x7f || c == ',' || c == ';' || c == '<' || c == '>' || c == '"' || c == '(' || c == ')')
      return false;
  }
  const std::string domain = address.substr(at + 1);
  const size_t dot = domain.find('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < domain.size() && domain.find("..") == std::string::npos &&
         domain.back() != '.';
}

// Goes on to the target only when a plausible address is stored. Otherwise it asks, and the
// prompt's handler calls this method again, so the two form a loop that an accepted address ends.
void SVSharingManager::shareSelectControllerDidPickEmailSelf(HXShareSelectController& screen) {
  const std::string own = NSUserDefaults::standardUserDefaults()->stringForKey(kSVMyEmailKey).value_or("");
  if (!isPlausibleEmailAddress(own)) {
    askForOwnAddress(screen);
    return;
  }
  pick(screen, SVSharingStateEmailSelf);
}

void SVSharingManager::askForOwnAddress(HXShareSelectController& screen) {
  // Weak pointers, so an open prompt keeps neither the screen nor the manager alive; if either is
  // gone, the answer is dropped.
  auto weakScreen = std::weak_ptr<HXShareSelectController>(screen.sharedAs<HXShareSelectController>());
  auto weakSelf = std::weak_ptr<SVSharingManager>(shared_from_this());
  HXCommonHelper::showTitleWithMessageWithTextInputPlaceholderSuccessHandler(
      localized("My Email"), localized("Enter an email address."), localized("Email"),
      [weakScreen, weakSelf](const std::string& text) {
        auto self = weakSelf.lock();
        auto screen = weakScreen.lock();
        if (!self || !screen) return;
        // Only an address mail can go to is kept; anything else asks again.
        if (isPlausibleEmailAddress(text)) NSUserDefaults::standardUserDefaults()->setObjectForKey(PlistValue(text), kSVMyEmailKey);
        // Queued instead of called, so this handler returns before another prompt or the target's
        // own screens come up. Strong pointers keep both objects until then.
        DispatchQueue::main()->async([self, screen] { self->shareSelectControllerDidPickEmailSelf(*screen); });
      });
}

void SVSharingManager::shareSelectControllerDidPickPhotoLibrary(HXShareSelectController& screen) {
  const auto status = PHPhotoLibrary::authorizationStatus();
  // Only an explicit refusal stops here. A status not yet decided goes on.
  if (status == PHAuthorizationStatusRestricted || status == PHAuthorizationStatusDenied) {
    showAlert(localized("Attention"), localized("Please give this app permission to access your photo library in the settings app!"));
    return;
  }
  pick(screen, SVSharingStatePhotoLibrary);
}

void SVSharingManager::shareSelectControllerDidPickKeychainItem(HXShareSelectController& screen, const PlistDictionary& lookup) {
  // Stored before pick, which may run the target before it returns.
  keychainItemLookup_ = lookup;
  pick(screen, SVSharingStateKeychain);
}

// Doesn't go through pick because the target needs the account as well. In page mode both account
// and state are stored for runTarget to use after the chooser.
void SVSharingManager::shareSelectControllerDidSelectCloudAccount(HXShareSelectController& screen,
                                                                  const HXCloudAccountPtr& account) {
  shareController_ = screen.sharedAs<HXShareSelectController>();
  if (pageShareMode_) {
    account_ = account;
    state_ = SVSharingStateCloud;
    if (auto navigation = screen.navigationController()) pushPageDocumentSelectionController(*navigation);
    return;
  }
  // No effect on the pages here: outside page mode effectivePages ignores the option and returns
  // pagesToSend_.
  pageOrDocOption_ = SVPageOrDocumentOptionSelectedPages;
  presentCloudSessionForAccount(account);
}

bool SVSharingManager::shareSelectControllerDidPickAddAccount(HXShareSelectController& screen) {
  shareController_ = screen.sharedAs<HXShareSelectController>();
  auto accounts = std::make_shared<HXCloudAccountsViewController>();
  // The accounts screen is shown modally in its own navigation controller, so it needs its own way
  // out.
  accounts->setShowCancelButton(true);
  auto navigation = std::make_shared<UINavigationController>(accounts);
  screen.presentViewControllerAnimatedCompletion(navigation, true, nullptr);
  return true;
}

void SVSharingManager::shareSelectControllerDidSelectFormat(HXShareSelectController&, long format) {
  // Only the setting changes. Targets that offer a format read it when they start, so a new choice
  // applies from the next one on.
  NSUserDefaults::standardUserDefaults()->setIntegerForKey(format, kSVSharingFormatKey);
}

void SVSharingManager::pushPageDocumentSelectionController(UINavigationController& navigation) {
  auto chooser = std::make_shared<SVPageOrDocumentSelectController>(UITableViewStylePlain);
  chooser->setDelegate(std::static_pointer_cast<SVPageOrDocumentSelectControllerDelegate>(shared_from_this()));
  navigation.pushViewControllerAnimated(chooser, true);
}

void SVSharingManager::pageOrDocumentSelectControllerDidSelectOption(SVPageOrDocumentSelectController& screen, long option) {
  // Popped without animation because the target started below may present screens at once, which
  // an animated transition still under way would disturb.
  if (auto navigation = screen.navigationController()) navigation->popViewControllerAnimated(false);
  // Must be set before runTarget: effectivePages reads it to decide between all pages and
  // pagesToSend_.
  pageOrDocOption_ = option;
  runTarget(state_);
}

// ---- the export ----------------------------------------------------------------------------------

Result<std::optional<std::string>> SVSharingManager::exportFile(long format, const SVDocument& document,
                                                                const std::optional<std::vector<long>>& pages) {
  // Needs an open document, and its callers run it on the export queue. There are three outcomes:
  // a path, an error, or an empty optional for an unknown format, which callers must handle apart
  // from an error.
  Result<std::string> made = std::string();
  switch (format) {
    // The archive holds the whole document: the page list is not passed on.
    case 0: made = SVDocument_Export::createZip(document); break;
    case 1: made = SVDocument_Export::createPDFForPages(document, pages); break;
    case 2:
      // A one-page document becomes a bare JPEG whatever the page list says. Any other count gives
      // a zip of JPEGs, of the listed pages or of all of them.
      if (document.numberOfPages() == 1) made = SVDocument_Export::createJPEGForPage(document, 1);
      else if (pages) made = SVDocument_Export::createZipWithJpegsForPages(document, *pages);
      else made = SVDocument_Export::createZipWithJpegs(document);
      break;
    default: return std::optional<std::string>();
  }
  if (!made) return made.error();
  return std::optional<std::string>(*made);
}

std::optional<std::vector<long>> SVSharingManager::effectivePages() const {
  // nullopt stands for every page. With pagesToSend_ at {2, 4} in page mode, "All Pages" gives
  // nullopt and "Current Page Only" gives {2, 4}; outside page mode pagesToSend_ is returned
  // whatever the option.
  if (pageShareMode_ && pageOrDocOption_ == SVPageOrDocumentOptionAllPages) return std::nullopt;
  return pagesToSend_;
}

// Takes the untranslated text and localizes it. The former overlay is hidden first, so overlay_
// refers to one at most; without a controller the call only hides.
void SVSharingManager::showOverlay(const UIViewControllerPtr& on, const std::string& text) {
  hideOverlay();
  if (!on) return;
  overlay_ = HXProgressOverlayView::showOverlayAddedToViewWithText(*on->view(), localized(text), true);
}

void SVSharingManager::hideOverlay() {
  if (overlay_) overlay_->hideAnimated(true);
  overlay_.reset();
}

void SVSharingManager::convertFileFormatVisibleControllerCompletionHandler(long format, const UIViewControllerPtr& visible,
                                                                           ConvertCompletion completion) {
  // A backup must be restorable, so it overrides the chosen format with the archive.
  if (isBackupExport_) format = 0;
  if (!fileURL_ && (!files_ || files_->empty())) {
    // Answers before this call returns, with busy_ and the overlay untouched, so callers can't
    // count on the completion running later.
    completion(std::nullopt, NSError(kSVShareErrorDomain, SVShareNothingError, localized("No document was chosen to share.")));
    return;
  }
  // Stays set until just before the completion runs, on success and failure alike.
  busy_ = true;
  showOverlay(visible, "Preparing file ...");
  // A non-empty files_ takes precedence over fileURL_.
  if (files_ && !files_->empty()) {
    auto batch = std::make_shared<SVShareBatch>();
    batch->urls = *files_;
    batch->format = format;
    // Fixed now, so page choices changed during the conversion don't affect documents still
    // waiting.
    batch->pages = effectivePages();
    batch->completion = std::move(completion);
    convertNext(batch);
    return;
  }
  convertOne(format, std::move(completion));
}

// The common end of batches and photo saves. The overlay goes first, then whatever the active
// controller presents, and only then the completion, which often presents something itself and
// needs the way clear.
void SVSharingManager::finishConversion(ConvertCompletion completion, std::optional<std::string> path,
                                        std::optional<NSError> error) {
  hideOverlay();
  auto self = shared_from_this();
  auto done = [self, completion, path, error] {
    // Cleared before the completion so that it can start another conversion.
    self->busy_ = false;
    completion(path, error);
  };
  if (auto active = activeController(); active && active->presentedViewController())
    active->dismissViewControllerAnimatedCompletion(true, done);
  else
    done();
}

void SVSharingManager::convertOne(long format, ConvertCompletion completion) {
  // The caller has checked that fileURL_ is set. The copy keeps the name for an error message even
  // if a new share replaces the member.
  const URL url = *fileURL_;
  auto document = std::make_shared<SVDocument>(url);
  // Read here, on the calling queue, because the export below runs on another one.
  const auto pages = effectivePages();
  auto self = shared_from_this();
  document->openWithCompletionHandler([self, document, url, format, pages, completion](bool opened) {
    if (!opened) {
      // A document that failed to open is not closed; the plain finish is enough.
      self->finishConversion(completion, std::nullopt, openError(url));
      return;
    }
    // Only the conversion leaves the main queue. The captured document pointer keeps the open
    // document alive across both hops.
    self->exportQueue_->async([self, document, format, pages, completion] {
      auto made = exportFile(format, *document, pages);
      DispatchQueue::main()->async([self, document, made = std::move(made), completion] {
        std::optional<std::string> path;
        std::optional<NSError> error;
        // With an unknown format both path and error stay empty; the targets turn that into "No
        // file was made."
        if (made) path = *made;
        else error = made.error();
        // The document goes only after the screen did, and the completion only after the close.
        self->hideOverlay();
        auto close = [self, document, path, error, completion] {
          document->closeWithCompletionHandler([self, path, error, completion](bool) {
            // The export file is complete by now and the result of the close is ignored, so a
            // failed close doesn't discard it.
            self->busy_ = false;
            completion(path, error);
          });
        };
        if (auto active = self->activeController(); active && active->presentedViewController())
          active->dismissViewControllerAnimatedCompletion(true, close);
        else
          close();
      });
    });
  });
}

// Handles one document per call and calls itself from the close callback, so at most one document
// of the batch is open at a time. The first document that can't be opened or converted ends the
// batch with its error; the rest are not tried.
void SVSharingManager::convertNext(std::shared_ptr<SVShareBatch> batch) {
  auto self = shared_from_this();
  if (batch->index >= batch->urls.size()) {
    // No path is an error, one path is handed over as it is, and two or more are packed into a
    // zip.
    if (batch->paths.size() < 2) {
      finishConversion(batch->completion, batch->paths.empty() ? std::nullopt : std::optional(batch->paths[0]),
                       batch->paths.empty() ? std::optional(NSError(kSVShareErrorDomain, SVShareNothingError,
                                                                    localized("No document was chosen to share.")))
                                            : std::nullopt);
      return;
    }
    const std::string ext = isBackupExport_ ? SVUTIHelper::sharedHelper().extensionForBackupOfSkvs() : "zip";
    const std::string folder = AppHome::temporaryDirectory().string();
    // The name is made unique within the temporary folder, so an earlier export that may still be
    // in use isn't overwritten.
    auto name = HXUniqueFileName(NSFileManager_HXBase::generateFileNameWithExtension(ext), folder);
    if (!name) {
      finishConversion(batch->completion, std::nullopt, name.error());
      return;
    }
    const std::string target = (fs::path(folder) / *name).string();
    // Packing can take as long as converting, so it runs on the export queue too. The overlay
    // stays until finishConversion hides it.
    exportQueue_->async([self, batch, target] {
      auto zipped = SVDocument_Export::createZipOfFiles(batch->paths, target);
      DispatchQueue::main()->async([self, batch, zipped] {
        if (zipped) self->finishConversion(batch->completion, *zipped, std::nullopt);
        else self->finishConversion(batch->completion, std::nullopt, zipped.error());
      });
    });
    return;
  }
  const URL url = batch->urls[batch->index];
  auto document = std::make_shared<SVDocument>(url);
  document->openWithCompletionHandler([self, batch, document, url](bool opened) {
    if (!opened) {
      self->finishConversion(batch->completion, std::nullopt, openError(url));
      return;
    }
    self->exportQueue_->async([self, batch, document, url] {
      // The export queue only reads the batch, and the main queue changes it only after this block
      // has handed back its result, so no lock is needed.
      auto made = exportFile(batch->format, *document, batch->pages);
      DispatchQueue::main()->async([self, batch, document, url, made = std::move(made)] {
        // Closed before the result is looked at, so a failed conversion doesn't leave its document
        // open.
        document->closeWithCompletionHandler([self, batch, url, made](bool) {
          if (!made) {
            // The message names the document, since in a batch the user couldn't tell which one
            // failed.
            self->finishConversion(batch->completion, std::nullopt,
                                   NSError(kSVShareErrorDomain, SVShareConvertError,
                                           "The document \"" + documentName(url) + "\" could not be converted: " +
                                               made.error().message));
            return;
          }
          if (*made) batch->paths.push_back(**made);
          ++batch->index;
          // index was just raised, so it counts finished documents: three documents show "1 of 3"
          // and "2 of 3", and no text is set after the last.
          if (batch->index < batch->urls.size() && self->overlay_) {
            self->overlay_->setText(fill("%lu of %lu", {std::to_string(batch->index), std::to_string(batch->urls.size())}));
          }
          self->convertNext(batch);
        });
      });
    });
  });
}

// ---- alerts ----------------------------------------------------------------------------------------

void SVSharingManager::showAlert(const std::string& title, const std::string& message) {
  // Presenting on a controller that already presents something fails in UIKit, so the alert goes
  // on the end of the chain; with no active controller the common helper shows it.
  auto presenter = topOf(activeController());
  if (!presenter) {
    HXCommonHelper::showTitleWithMessage(title, message);
    return;
  }
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(title, message, UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(localized("OK"), UIAlertActionStyleDefault, nullptr));
  presenter->presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

void SVSharingManager::showFileCreateError(const NSError& error) {
  SKAnalytics::sharedInstance().recordError(error);
  std::string detail = error.localizedDescription();
  // An export error that carries a page number gets advice in place of its own text: page 3 gives
  // "Please reprocess page 3 and try again.", which is then set into the general message below.
  if (auto page = error.userInfo.find(kSVExportPageKey); page != error.userInfo.end())
    detail = fill("Please reprocess page %d and try again.", {page->second});
  showAlert(localized("File Error"), fill("Unable to create PDF file for sharing. %@", {detail}));
}

// Forgets the screen and the state only. The files, the pages and the account stay until the next
// beginShare.
void SVSharingManager::endHandOff() {
  shareController_.reset();
  state_ = SVSharingStateNone;
}

// ---- targets ---------------------------------------------------------------------------------------

void SVSharingManager::presentEmail() { presentEmailTo(std::nullopt, "Error creating file for emailing . {}"); }

void SVSharingManager::presentEmailSelf() {
  // The pick let only a plausible address through, and it is read again from the settings here, so
  // nothing has to be carried along.
  presentEmailTo(NSUserDefaults::standardUserDefaults()->stringForKey(kSVMyEmailKey).value_or(""),
                 "Error creating file for email self. {}");
}

void SVSharingManager::presentEmailTo(std::optional<std::string> address, const char* logText) {
  shareFormat_ = NSUserDefaults::standardUserDefaults()->integerForKey(kSVSharingFormatKey);
  auto self = shared_from_this();
  // Copied into a string that the callback owns, since the callback can run long after this method
  // has returned.
  const std::string log = logText;
  convertFileFormatVisibleControllerCompletionHandler(
      shareFormat_, shareController(), [self, address, log](std::optional<std::string> path, std::optional<NSError> error) {
        if (!path) {
          // An empty error means that no file was made for the chosen format, so a general error
          // stands in. The other targets use the same fallback.
          const NSError e = error.value_or(NSError(kSVShareErrorDomain, SVShareNothingError, "No file was made."));
          // The pattern isn't a compile-time constant, which fmt accepts only when wrapped in
          // fmt::runtime.
          SK_LOG_ERROR(fmt::runtime(log), e.message);
          self->showFileCreateError(e);
          return;
        }
        auto presenter = HXMailPresenter::sharedPresenter();
        // The presenter is shared, so the recipients are set even when there are none; otherwise
        // those of an earlier mail could remain.
        presenter->setToRecipients(address ? std::vector<std::string>{*address} : std::vector<std::string>{});
        HXMailPresenter_Skanvo::configureForAttachmentWithTypeFromExtension(*presenter, *path);
        self->lastExportPath_ = path;
        presenter->showFromViewController(self->activeController());
        // Reached only on success: after a failure the screen and the state are kept.
        self->endHandOff();
      });
}

void SVSharingManager::presentOpenIn() {
  shareFormat_ = NSUserDefaults::standardUserDefaults()->integerForKey(kSVSharingFormatKey);
  auto self = shared_from_this();
  convertFileFormatVisibleControllerCompletionHandler(
      shareFormat_, shareController(), [self](std::optional<std::string> path, std::optional<NSError> error) {
        if (!path) {
          const NSError e = error.value_or(NSError(kSVShareErrorDomain, SVShareNothingError, "No file was made."));
          SK_LOG_ERROR("Error creating file for open in. {}", e.message);
          self->showFileCreateError(e);
          return;
        }
        self->lastExportPath_ = path;
        // Held in a member because the menu stays open after this callback ends; a local would be
        // destroyed under it.
        self->docInteractionController_ = UIDocumentInteractionController::interactionControllerWithURL(URL::fileURLWithPath(*path));
        self->docInteractionController_->setDelegate(std::static_pointer_cast<UIDocumentInteractionControllerDelegate>(self));
        // The menu is anchored to the bar button if the share began at one, otherwise to the
        // stored rectangle in its view.
        const bool shown = self->buttonItem()
                               ? self->docInteractionController_->presentOptionsMenuFromBarButtonItemAnimated(self->buttonItem(), true)
                               : self->docInteractionController_->presentOptionsMenuFromRectInViewAnimated(
                                     self->openInSourceFrame_, self->openInSourceView_, true);
        if (!shown) {
          // The desktop has no program for the file: said, rather than a menu that never came.
          self->docInteractionController_.reset();
          self->showFileCreateError(NSError(kSVShareErrorDomain, SVShareNothingError,
                                            localized("No program on this computer can open the file.")));
          return;
        }
        self->endHandOff();
      });
}

void SVSharingManager::documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController&,
                                                                               const std::string&) {
  // The file has been handed over, so the controller kept for the menu can go.
  docInteractionController_.reset();
}

void SVSharingManager::presentDocumentMenu() {
  shareFormat_ = NSUserDefaults::standardUserDefaults()->integerForKey(kSVSharingFormatKey);
  auto self = shared_from_this();
  convertFileFormatVisibleControllerCompletionHandler(
      shareFormat_, shareController(), [self](std::optional<std::string> path, std::optional<NSError> error) {
        if (!path) {
          const NSError e = error.value_or(NSError(kSVShareErrorDomain, SVShareNothingError, "No file was made."));
          SK_LOG_ERROR("Error creating file for document menu. {}", e.message);
          self->showFileCreateError(e);
          return;
        }
        self->lastExportPath_ = path;
        // The app's own styling is taken off for the system picker. Both picker callbacks, picked
        // and cancelled, put it back, and any new way out of the picker must do so too.
        SVAppDelegate::clearAppearance();
        auto picker = std::make_shared<UIDocumentPickerViewController>(URL::fileURLWithPath(*path),
                                                                       UIDocumentPickerMode::ExportToService);
        picker->setModalPresentationStyle(UIModalPresentationFormSheet);
        picker->setDelegate(std::static_pointer_cast<UIDocumentPickerDelegate>(self));
        if (auto active = self->activeController()) active->presentViewControllerAnimatedCompletion(picker, true, nullptr);
        self->endHandOff();
      });
}

void SVSharingManager::documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController&, const URL& url) {
  // Where the user stored the file, as opposed to lastExportPath_, which names the temporary
  // export.
  lastStoredPath_ = url.path();
  SVAppDelegate::configureAppearance();
}

void SVSharingManager::documentPickerWasCancelled(UIDocumentPickerViewController&) { SVAppDelegate::configureAppearance(); }

void SVSharingManager::presentPrinter() {
  auto sheet = UIPrintInteractionController::sharedPrintController();
  // Checked before the conversion, so the user doesn't wait for a file that can't be printed.
  if (!sheet) {
    showAlert("", localized("Printing unavailable"));
    return;
  }
  // Printing uses the PDF format whatever the user's setting is; the setting itself isn't changed.
  shareFormat_ = 1;
  auto self = shared_from_this();
  convertFileFormatVisibleControllerCompletionHandler(
      1, shareController(), [self, sheet](std::optional<std::string> path, std::optional<NSError> error) {
        if (!path) {
          const NSError e = error.value_or(NSError(kSVShareErrorDomain, SVShareNothingError, "No file was made."));
          SK_LOG_ERROR("Error creating file for printing. {}", e.message);
          self->showFileCreateError(e);
          return;
        }
        self->lastExportPath_ = path;
        // The sheet prints bytes and not a path, so the whole file is read into memory.
        auto data = NSFileManager::contentsAtPath(*path);
        if (!data) {
          self->showAlert(localized("File Error"), data.error().localizedDescription());
          SK_LOG_ERROR("Error reading data from file.  {}", data.error().message);
          SKAnalytics::sharedInstance().recordError(data.error());
          return;
        }
        // Asked before the bytes are moved into the sheet below, after which they must not be read
        // here.
        if (UIPrintInteractionController::canPrintData(*data)) {
          sheet->setDelegate(std::static_pointer_cast<UIPrintInteractionControllerDelegate>(self));
          UIPrintInfo info = UIPrintInfo::printInfo();
          info.outputType = UIPrintInfoOutputGeneral;
          info.jobName = fs::path(*path).filename().string();
          info.duplex = UIPrintInfoDuplexLongEdge;
          sheet->setPrintInfo(info);
          sheet->setShowsPageRange(true);
          sheet->setPrintingItem(std::move(*data));
          // Remembered so that dismissAllPopovers can close the sheet when a new share begins.
          self->printSheet_ = sheet;
          // The manager holds the sheet, and the sheet may hold this handler; a strong pointer
          // would tie the two together.
          std::weak_ptr<SVSharingManager> weak = self;
          sheet->presentFromBarButtonItemAnimatedCompletionHandler(
              self->buttonItem(), true, [weak](UIPrintInteractionController&, bool completed, const std::optional<NSError>& e) {
                auto self = weak.lock();
                // A cancelled job arrives as not completed and without an error, and is not
                // reported.
                if (!self || completed || !e) return;
                SK_LOG_ERROR("Could not complete printing, with error.  {}", e->message);
                SKAnalytics::sharedInstance().recordError(*e);
                self->showAlert(localized("Error Printing"),
                                fill("The following printing error occurred: %@", {e->localizedDescription()}));
              });
        } else {
          self->showAlert(localized("Error Printing"), localized("Unexpected file format."));
        }
        // Also runs after the "Unexpected file format." alert, unlike after the two early returns
        // above.
        self->endHandOff();
      });
}

// Makes no export file, so it bypasses the conversion entry and sets busy_ and the overlay itself.
// The steps are: read all page images, save them one by one, then report.
void SVSharingManager::presentPhoto() {
  std::vector<URL> urls;
  // Once files_ is set it decides, even when empty; fileURL_ counts only without it.
  if (files_) urls = *files_;
  else if (fileURL_) urls.push_back(*fileURL_);
  if (urls.empty()) {
    showFileCreateError(NSError(kSVShareErrorDomain, SVShareNothingError, localized("No document was chosen to share.")));
    return;
  }
  busy_ = true;
  showOverlay(shareController(), "Saving to Photo Library ...");
  if (overlay_) overlay_->setProgress(0);
  auto save = std::make_shared<SVPhotoSave>();
  save->urls = std::move(urls);
  save->pages = effectivePages();
  collectPages(save, 0);
}

// Opens document number index, reads its page images, closes it and calls itself with index + 1.
// Past the last document it turns over to saveNextImage.
void SVSharingManager::collectPages(std::shared_ptr<SVPhotoSave> save, size_t index) {
  auto self = shared_from_this();
  if (index >= save->urls.size()) {
    // Starts at the last image. With no images this is -1, and saveNextImage goes straight to the
    // report.
    save->index = static_cast<long>(save->images.size()) - 1;
    saveNextImage(save);
    return;
  }
  const URL url = save->urls[index];
  auto document = std::make_shared<SVDocument>(url);
  document->openWithCompletionHandler([self, save, index, document, url](bool opened) {
    if (!opened) {
      const NSError error = openError(url);
      // One document that can't be opened ends the whole save. Nothing has reached the library by
      // then, because saving begins only after all documents are read.
      self->finishConversion([self, error](std::optional<std::string>, std::optional<NSError>) {
        self->endHandOff();
        self->showFileCreateError(error);
      }, std::nullopt, error);
      return;
    }
    self->exportQueue_->async([self, save, index, document] {
      std::vector<PlistData> images;
      std::vector<long> pages;
      // Page numbers count from 0 here: a three-page document gives 0, 1 and 2.
      if (save->pages) pages = *save->pages;
      else for (long p = 0; p < document->numberOfPages(); ++p) pages.push_back(p);
      for (long p : pages) {
        // One page list serves every document, so numbers beyond a shorter document are skipped:
        // {0, 4} takes only page 0 from a document of three pages.
        if (p < 0 || p >= document->numberOfPages()) continue;
        auto wrapper = document->pageWrapperOfTypeForPage(kSVImageTypeEnhanced, p);
        // A page without a readable enhanced image is left out and doesn't count as an error, so
        // the totals shown later cover only images that were read.
        if (!wrapper) continue;
        if (auto bytes = wrapper->regularFileContents()) images.push_back(std::move(*bytes));
      }
      DispatchQueue::main()->async([self, save, index, document, images = std::move(images)]() mutable {
        // save is changed on the main queue only; the export queue fills a list of its own, which
        // is moved over here.
        for (auto& image : images) save->images.push_back(std::move(image));
        document->closeWithCompletionHandler([self, save, index](bool) { self->collectPages(save, index + 1); });
      });
    });
  });
}

void SVSharingManager::saveNextImage(std::shared_ptr<SVPhotoSave> save) {
  // Three images are saved as 2, 1, 0; then index is -1 and the report follows.
  if (save->index < 0) {
    didFinishSavingImages(save->images.size(), save->numErrors);
    return;
  }
  auto self = shared_from_this();
  // The next save starts only from this callback, so one runs at a time. The captured save keeps
  // the image bytes alive until then.
  UIImageWriteToSavedPhotosAlbum(save->images[static_cast<size_t>(save->index)], [self, save](const std::optional<NSError>& error) {
    if (error) {
      ++save->numErrors;
      SK_LOG_WARN("A page could not be saved to the photo library: {}", error->message);
    }
    const long old = save->index--;
    const size_t pages = save->images.size();
    // Counts attempts, failed ones included. Of three images the first saved has old = 2, so done
    // = 3 - 2 = 1, and the last has old = 0, so done = 3.
    const size_t done = pages - static_cast<size_t>(old);
    if (self->overlay_) {
      self->overlay_->setText(fill("Saved %lu of %lu Images to Photo Library", {std::to_string(done), std::to_string(pages)}));
      self->overlay_->setProgress(static_cast<double>(done) / static_cast<double>(pages));
    }
    self->saveNextImage(save);
  });
}

void SVSharingManager::didFinishSavingImages(size_t pages, size_t errors) {
  auto self = shared_from_this();
  // The alert waits inside the completion, after the overlay and the share screen have gone, so
  // that it isn't presented on a screen about to close.
  finishConversion([self, pages, errors](std::optional<std::string>, std::optional<NSError>) {
    self->endHandOff();
    if (errors == 0) {
      self->showAlert(fill("Successfully Saved %lu Images", {std::to_string(pages)}), "");
    } else {
      // With 5 images and 2 errors the text reads "Only 3 out of 5 images were successfully
      // saved."
      self->showAlert(localized("Error During Save"), fill("Only %lu out of %lu images were successfully saved.",
                                                           {std::to_string(pages - errors), std::to_string(pages)}));
    }
  }, std::nullopt, std::nullopt);
}

void SVSharingManager::saveToSharediTunesFolder() {
  shareFormat_ = NSUserDefaults::standardUserDefaults()->integerForKey(kSVSharingFormatKey);
  auto self = shared_from_this();
  convertFileFormatVisibleControllerCompletionHandler(
      shareFormat_, shareController(), [self](std::optional<std::string> path, std::optional<NSError> error) {
        if (!path) {
          const NSError e = error.value_or(NSError(kSVShareErrorDomain, SVShareNothingError, "No file was made."));
          SK_LOG_ERROR("Error creating file for iTunes sharing. {}", e.message);
          self->showFileCreateError(e);
          return;
        }
        self->lastExportPath_ = path;
        const fs::path documents = AppHome::documentDirectory();
        std::error_code ec;
        // Its error isn't looked at: a folder that couldn't be made shows up as a failed move just
        // below, which is reported.
        fs::create_directories(documents, ec);
        // Moves the file under a name not yet taken in the folder, so an earlier export of the
        // same name is kept. After success the temporary file named by lastExportPath_ is gone.
        auto stored = HXMakeItemUnderUniqueFileName(fs::path(*path).filename().string(), documents.string(),
                                                    [&](const fs::path& target) -> Result<void> {
                                                      return NSFileManager::moveItemAtPathToPath(*path, target);
                                                    });
        if (!stored) {
          // A file that did not arrive is said so: the user would look for it in vain.
          SK_LOG_ERROR("The export file could not be moved to the Documents folder: {}", stored.error().message);
          self->showFileCreateError(stored.error());
          return;
        }
        // Built from the name returned, which can differ from the export's own name when that one
        // was taken.
        self->lastStoredPath_ = (documents / *stored).string();
        self->endHandOff();
      });
}

// ---- fax ---------------------------------------------------------------------------------------------

std::optional<std::string> SVSharingManager::sharedDirectoryURL() {
  // Without a known home folder there is no place to share through. The path is only computed
  // here; the fax hand-off creates the folder.
  if (!AppHome::isHomeKnown()) return std::nullopt;
  return (AppHome::homeDirectory() / "AppGroups" / kFaxAppGroup / kFaxFolder).string();
}

std::optional<URL> SVSharingManager::faxURLForFileName(const std::string& name) {
  // The name is encoded because blanks and reserved characters would break the link: "Trip 1.pdf"
  // gives "skanvofax:addfaxfile/Trip%201.pdf".
  return URL::URLWithString(std::string(kFaxScheme) + ":" + kFaxFolder + "/" + URL::percentEncodePath(name));
}

void SVSharingManager::presentFax() { presentFaxWithVisibleController(shareController()); }

void SVSharingManager::presentFaxWithVisibleController(const UIViewControllerPtr& visible) {
  // A fax is sent as the PDF format, regardless of the user's setting.
  shareFormat_ = 1;
  auto self = shared_from_this();
  convertFileFormatVisibleControllerCompletionHandler(
      1, visible, [self](std::optional<std::string> path, std::optional<NSError> error) {
        if (!path) {
          const NSError e = error.value_or(NSError(kSVShareErrorDomain, SVShareNothingError, "No file was made."));
          SK_LOG_ERROR("Error creating file for faxing. {}", e.message);
          self->showFileCreateError(e);
          return;
        }
        self->lastExportPath_ = path;
        // A batch taken from files_ also yields a path while fileURL_ is unset; the hand-off stops
        // here in that case.
        if (!self->fileURL_) {
          const NSError e(kSVSharingManagerErrorDomain, 0, localized("File was created with a nil url."));
          SK_LOG_ERROR("Nil file url for faxing. {}", e.message);
          self->showFileCreateError(e);
          return;
        }
        if (!self->fileURL_->isFileURL()) {
          const NSError e(kSVSharingManagerErrorDomain, 0, fill("File url has the wrong scheme:  %@.", {self->fileURL_->absoluteString()}));
          SK_LOG_ERROR("Invalid file url for faxing. {}", e.message);
          self->showFileCreateError(e);
          return;
        }
        // All conditions are checked before anything is written, so a refusal leaves the shared
        // folder unchanged.
        const auto folder = sharedDirectoryURL();
        if (!folder) {
          self->showFileCreateError(NSError(kSVSharingManagerErrorDomain, 0, "The fax app's shared folder is not available."));
          return;
        }
        if (auto made = NSFileManager::createDirectoryAtPath(*folder, true); !made) {
          // Nothing can be copied into a folder that is not there: one alert, not two.
          self->showFileCreateError(made.error());
          return;
        }
        // The same name is used for the copy and in the link, since the link carries no path
        // beyond the shared folder's name.
        const std::string name = fs::path(*path).filename().string();
        const fs::path destination = fs::path(*folder) / name;
        NSFileCoordinator coordinator;
        // Filled from inside the coordinated block or from the coordination itself, so a single
        // check below covers both ways to fail.
        std::optional<NSError> copyError;
        auto coordinated = coordinator.coordinateWritingItemAtURL(URL::fileURLWithPath(destination.string()), [&](const URL&) {
          // Replaces an earlier hand-off of the same file whole, never leaving half of it.
          if (auto copied = SVDocument_Export::copyFileIntoPlace(*path, destination); !copied) copyError = copied.error();
        });
        if (!coordinated) copyError = coordinated.error();
        if (copyError) {
          self->showFileCreateError(*copyError);
          return;
        }
        self->lastStoredPath_ = destination.string();
        auto app = UIApplication::sharedApplication();
        const auto schemeOnly = URL::URLWithString(std::string(kFaxScheme) + ":");
        // The bare scheme is enough to ask whether a program handles such links; the full link is
        // opened only if one does.
        if (schemeOnly && app->canOpenURL(*schemeOnly)) {
          if (auto link = faxURLForFileName(name)) app->openURLOptionsCompletionHandler(*link, {}, nullptr);
          return;
        }
        auto active = self->activeController();
        // The info screen reports to the active controller, so one that doesn't implement the
        // delegate ends the hand-off here, with the copied file left in the shared folder.
        auto faxDelegate = std::dynamic_pointer_cast<SVFaxInfoControllerDelegate>(active);
        if (!faxDelegate) return;
        auto info = SVFaxInfoViewController::instantiateFromStoryboard();
        info->setDelegate(faxDelegate);
        // Placed on top of the presentation chain, as the active controller may already be showing
        // something.
        topOf(active)->presentViewControllerAnimatedCompletion(info, true, nullptr);
      });
}

// ---- uploads (seams) ---------------------------------------------------------------------------------

void SVSharingManager::presentSession() { endHandOff(); }

// Keeps the account and ends the hand-off. No file is exported and nothing is sent from here.
void SVSharingManager::presentCloudSessionForAccount(const HXCloudAccountPtr& account) {
  account_ = account;
  endHandOff();
}
