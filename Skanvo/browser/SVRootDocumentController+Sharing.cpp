// Skanvo/browser/SVRootDocumentController+Sharing.cpp — the browser's Action item, the backup
// export, the fax item and the Wi-Fi item.
#include <algorithm>

#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/SVNavigationController.h"
#include "Skanvo/sharing/HXShareSelectController.h"
#include "Skanvo/sharing/SVFaxInfoViewController.h"
#include "platform/analytics/SKAnalytics.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/UIApplication.h"

namespace {

std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }

// Puts the values in place of the "%lu" marks from left to right: "%lu of %lu files" with 2 and 5
// becomes "2 of 5 files". The search goes on behind each inserted value, so a value is not itself
// searched for marks. Surplus values are dropped and surplus marks stay in the text.
std::string fill(std::string text, const std::vector<std::string>& values) {
  size_t at = 0;
  for (const auto& value : values) {
    at = text.find("%lu", at);
    if (at == std::string::npos) break;
    text.replace(at, 3, value);
    at += value.size();
  }
  return text;
}

}  // namespace

// The button works as a toggle: while anything is presented, a tap only dismisses it. Otherwise
// the selected entries go to the share screen, with the button as its anchor.
void SVRootDocumentController::userClickedAction(const UIBarButtonItemPtr& sender) {
  if (presentedViewController()) {
    dismissViewControllerAnimatedCompletion(true, nullptr);
    return;
  }
  presentShareControllerForFilesFromControllerFromButtonItemSourceRectSourceViewIsBackup(
      selectedItems(), sharedAs<SVRootDocumentController>(), sender, CGRectZero, nullptr, false);
}

// Sorts out what may be shared before showing the targets. A single entry of the older format, or
// a selection of nothing else, leads to the update prompt and stops. In a mixed selection the
// older entries are left out and counted, and the user is told once the share screen is up. An
// empty selection passes through with no file set.
void SVRootDocumentController::presentShareControllerForFilesFromControllerFromButtonItemSourceRectSourceViewIsBackup(
    const std::vector<SVFileRepresentationPtr>& entries, const UIViewControllerPtr& presenter,
    const UIBarButtonItemPtr& buttonItem, CGRect sourceRect, const UIViewPtr& sourceView, bool isBackup) {
  if (!presenter) return;
  auto manager = SVSharingManager::sharedManager();
  manager->dismissAllPopovers();
  // Nothing of an earlier share may go out with this one, an empty selection least of all.
  manager->beginShare();
  size_t skipped = 0;
  if (entries.size() == 1) {
    if (auto legacy = std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entries[0])) {
      SKAnalytics::sharedInstance().logEvent("legacy_files_found");
      presentUpdateFormatPromptForFileWithMessage(
          legacy, localized("This file was created with a previous version of Skanvo.  Update format to share."));
      return;
    }
    manager->setFileURL(entries[0]->url());
  } else if (entries.size() > 1) {
    std::vector<URL> urls;
    for (const auto& entry : entries) {
      if (std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry)) ++skipped;
      else if (entry->url()) urls.push_back(*entry->url());
    }
    if (urls.empty()) {
      presentUpdateFormatPromptForFileWithMessage(
          nullptr, localized("The selected files were created with a previous version of Skanvo.  Update format to share."));
      return;
    }
    // With three entries selected, one of them in the older format, two URLs go to the manager and
    // skipped is 1. A selection of several uses this list even when only one URL is left; only a
    // selection of exactly one entry goes through setFileURL.
    manager->setFiles(urls);
  }
  manager->setPageShareMode(false);
  manager->setIsBackupExport(isBackup);
  manager->setButtonItem(buttonItem);
  manager->setOpenInSourceFrame(sourceRect);
  manager->setOpenInSourceView(sourceView);
  manager->setActiveController(presenter);
  manager->setDelegate(std::static_pointer_cast<SVSharingManagerDelegate>(sharedAs<SVRootDocumentController>()));

  auto targets = std::make_shared<HXShareSelectController>(UITableViewStyleGrouped);
  targets->setIconTintColor(UIColor::grayColor());
  targets->setFormat(NSUserDefaults::standardUserDefaults()->integerForKey(kSVSharingFormatKey));
  targets->setDelegate(manager);
  targets->setShowEmailSelf(true);
  targets->setShowPhotoLibrary(true);
  // Fax is offered only when something is selected; the backup branch below switches it off again.
  targets->setShowFax(!entries.empty());
  // These settings override the ones above, so the block has to stay after them. A backup keeps
  // only the iTunes and document menu targets of those set here, and no choice of format.
  if (isBackup) {
    targets->setTitle(localized("Backup Options"));
    targets->setShowSharingFormat(false);
    targets->setShowEmail(false);
    targets->setShowEmailSelf(false);
    targets->setShowOpenIn(false);
    targets->setShowPrint(false);
    targets->setShowFax(false);
    targets->setShowPhotoLibrary(false);
    targets->setShowiTunes(true);
    targets->setShowDocumentMenu(true);
    targets->setShowCloud(false);
  }
  auto navigation = std::make_shared<SVNavigationController>(targets);
  navigation->setModalPresentationStyle(UIModalPresentationFormSheet);
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  const size_t total = entries.size();
  // The notice about left-out files waits for the end of the presentation, as a controller cannot
  // present a second screen while it is still presenting the first. For one older file among three
  // it reads "1 of 3 files will not be shared".
  presenter->presentViewControllerAnimatedCompletion(navigation, true, [weak, skipped, total] {
    auto self = weak.lock();
    if (!self || skipped == 0) return;
    SKAnalytics::sharedInstance().logEvent("legacy_files_found");
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
        localized("Legacy Format Found"),
        fill(localized("%lu of %lu files will not be shared because they are in a legacy format.  Please update them to share."),
             {std::to_string(skipped), std::to_string(total)}),
        UIAlertControllerStyleAlert);
    alert->addAction(std::make_shared<UIAlertAction>(localized("OK"), UIAlertActionStyleDefault, nullptr));
    // The share screen now covers its presenter, so the alert has to go on whatever is topmost;
    // the walk starts at the browser and follows each presented screen up.
    UIViewControllerPtr top = self;
    while (top->presentedViewController()) top = top->presentedViewController();
    top->presentViewControllerAnimatedCompletion(alert, true, nullptr);
  });
}

// Hands over the whole list, older documents included, since the shared method filters those out
// itself. The settings screen is the presenter, because it is the one on top, and the source
// rectangle and view take the place of a button as the anchor.
void SVRootDocumentController::settingsControllerWantsToExportBackupWithSourceRectAndSourceView(
    const UIViewControllerPtr& settings, CGRect sourceRect, const UIViewPtr& sourceView) {
  presentShareControllerForFilesFromControllerFromButtonItemSourceRectSourceViewIsBackup(fileList(), settings, nullptr,
                                                                                         sourceRect, sourceView, true);
}

// Sets the shared mark on the entries of the manager's file list; a manager that has no such list
// marks nothing.
void SVRootDocumentController::sharingManagerUploadDidFinish(SVSharingManager& manager) {
  if (manager.files()) markDocumentsShared(*manager.files());
}

// Prefers the separate fax app when one answers to its URL scheme, and shows the information
// screen only when none does.
void SVRootDocumentController::userClickedFax() {
  auto app = UIApplication::sharedApplication();
  if (auto scheme = URL::URLWithString("skanvofax:"); scheme && app->canOpenURL(*scheme)) {
    app->openURLOptionsCompletionHandler(*scheme, {}, nullptr);
    return;
  }
  auto info = SVFaxInfoViewController::instantiateFromStoryboard();
  info->setDelegate(std::static_pointer_cast<SVFaxInfoControllerDelegate>(sharedAs<SVRootDocumentController>()));
  info->setModalPresentationStyle(UIModalPresentationFullScreen);
  presentViewControllerAnimatedCompletion(info, true, nullptr);
}

void SVRootDocumentController::dismissFaxInfoController() { dismissViewControllerAnimatedCompletion(true, nullptr); }

// The sheet with the addresses is shown only once the server runs. When the start fails, its error
// message is shown in an alert and the method ends there.
void SVRootDocumentController::userDidTapWifi() {
  const auto& server = httpServer();
  if (auto started = server->startServer(); !started) {
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(
        localized("Wi-Fi Sharing"), started.error().message, UIAlertControllerStyleAlert);
    alert->addAction(std::make_shared<UIAlertAction>(localized("OK"), UIAlertActionStyleDefault, nullptr));
    presentViewControllerAnimatedCompletion(alert, true, nullptr);
    return;
  }
  server->showWiFiAlert();
}

// The server is made at the first use and kept, so each later tap starts and stops the same one.
// The delegate is set before anything can start it, so that httpServerIsEnabled hears of the first
// start as well.
const std::shared_ptr<SVHTTPServer>& SVRootDocumentController::httpServer() {
  if (!httpServer_) {
    httpServer_ = std::make_shared<SVHTTPServer>();
    httpServer_->setDelegate(std::static_pointer_cast<SVHTTPServerDelegate>(sharedAs<SVRootDocumentController>()));
    httpServer_->updateWiFiAddresses();
  }
  return httpServer_;
}

void SVRootDocumentController::httpServerIsEnabled(SVHTTPServer&, bool enabled) { enableWifi_ = enabled; }

void SVRootDocumentController::httpServerUserClickedDone(SVHTTPServer& server) { server.stopServer(); }
