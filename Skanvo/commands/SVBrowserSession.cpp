/*
 * Starts the app as far as its document browser and lets commands act on that browser and its
 * alerts. The constructor builds the delegate, window and list in start-up order and the
 * destructor undoes this, with the main queue run in between so that queued work finds its objects
 * alive. Arguments are matched first as current documents and then, by name only, as documents of
 * an older version. The queries also work when no browser could be built, in which case they
 * report an error or an empty answer.
 */
#include "Skanvo/commands/SVBrowserSession.h"

#include "Skanvo/commands/SVDocumentArgument.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/locale/NSStringCompare.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

// Each step prepares the next: the class set-up comes before the delegate exists, and the upload
// switch is set before the interface loads, because building the list is what may start uploads.
// Setting it later would be too late for the first list.
SVBrowserSession::SVBrowserSession(bool startsAutomaticUploads) {
  SVAppDelegate::runClassInitializer();
  delegate_ = std::make_shared<SVAppDelegate>();
  UIApplication::sharedApplication()->setDelegate(delegate_);
  delegate_->setBrowserStartsAutomaticUploads(startsAutomaticUploads);
  delegate_->loadMainInterface();
  browser_ = delegate_->rootDocumentController();
  // Loading the view here makes the browser ready even if nothing has displayed it yet. The drain
  // then lets the list be built before a command looks at it.
  if (browser_) browser_->loadViewIfNeeded();
  settle(30);
}

// Finishes pending work first, then lets go of the screens and runs what their removal queued. The
// application's delegate is cleared last, so that work in the second drain can still reach it.
SVBrowserSession::~SVBrowserSession() {
  settle(30);
  if (delegate_ && delegate_->window()) delegate_->window()->setRootViewController(nullptr);
  browser_.reset();
  settle(30);
  UIApplication::sharedApplication()->setDelegate(nullptr);
}

void SVBrowserSession::settle(double maxSeconds) { MainRunLoop::drainUntilIdle(maxSeconds); }

// Starts the write and then waits up to 30 seconds for it. The answer is about the writing, so a
// caller that changed records should check it before the process ends.
bool SVBrowserSession::saveUploadRecords() {
  auto helper = SVDocumentHelper::sharedHelper();
  helper->saveUploadStatusToFile();
  return helper->waitUntilUploadStatusSaved(30);
}

// An argument that resolves to a package must also be in the browser's list. Only when nothing
// resolves are the older documents searched, so a current document wins over an older one of the
// same name.
Result<SVFileRepresentationPtr> SVBrowserSession::entryForArgument(const std::string& argument, bool allowOlder) const {
  if (!browser_) return NSError(kSVBrowserErrorDomain, SVBrowserNoSuchEntryError, "The document list could not be shown.");
  auto url = SVResolveDocumentArgument(argument);
  if (url) {
    if (auto entry = browser_->entryForURL(*url)) return entry;
    return NSError(kSVBrowserErrorDomain, SVBrowserNoSuchEntryError,
                   argument + " is not one of the app's documents (`skanvo list` shows them; `skanvo import` brings "
                              "documents in).");
  }
  // A slash marks a path, and older documents are known by name alone. Other failures, such as a
  // name that is ambiguous among current documents, go straight to the final return.
  if (url.error().code == SVDocumentArgumentNoMatchError && argument.find('/') == std::string::npos) {
    std::vector<SVFileRepresentationPtr> older;
    for (const auto& entry : browser_->fileList()) {
      if (!std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry)) continue;
      // Assigning replaces what was found before, so an exact match never counts as ambiguous.
      if (entry->fileName() == argument) older = {entry};
    }
    // Letter case is ignored only when no exact name was found. With older documents "Report" and
    // "REPORT", the argument "Report" picks the first, while "report" matches both and is refused.
    if (older.empty()) {
      for (const auto& entry : browser_->fileList()) {
        if (std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry) &&
            NSStringCompare::equalsIgnoringCase(entry->fileName(), argument))
          older.push_back(entry);
      }
    }
    if (older.size() > 1) {
      return NSError(kSVDocumentArgumentErrorDomain, SVDocumentArgumentAmbiguousError,
                     "The name \"" + argument + "\" matches several documents of an older version.");
    }
    if (older.size() == 1) {
      if (allowOlder) return older.front();
      return NSError(kSVBrowserErrorDomain, SVBrowserLegacyEntryError,
                     "\"" + older.front()->fileName() + "\" was made by an older version of Skanvo; run `skanvo update \"" +
                         older.front()->fileName() + "\"` first.");
    }
  }
  // The resolver's own error is kept, since it tells why the argument failed better than a general
  // message could.
  return url.error();
}

// Gives -1 both when there is no browser and when the entry is not in its list, so test for that
// before using the result as a row.
long SVBrowserSession::rowOfEntry(const SVFileRepresentationPtr& entry) const {
  return browser_ ? browser_->rowOfEntry(entry.get()).value_or(-1) : -1;
}

bool SVBrowserSession::pressAlertAction(const std::string& title) const {
  if (!browser_) return false;
  auto alert = std::dynamic_pointer_cast<UIAlertController>(browser_->presentedViewController());
  if (!alert || !alert->pressActionWithTitle(title)) return false;
  // The action's effects may be queued, so they are run before true is returned. A caller can then
  // look at the browser, or at a following alert, straight away.
  settle(30);
  return true;
}

std::optional<std::string> SVBrowserSession::presentedAlertMessage() const {
  if (!browser_) return std::nullopt;
  auto alert = std::dynamic_pointer_cast<UIAlertController>(browser_->presentedViewController());
  if (!alert) return std::nullopt;
  // An alert without a message gives an empty string, which keeps it apart from nullopt, the sign
  // that no alert is shown.
  return alert->message().value_or("");
}
