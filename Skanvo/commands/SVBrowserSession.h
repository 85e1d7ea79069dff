// Skanvo/commands/SVBrowserSession.h — the app started as far as its first screen, for commands
// that act as a user would on the document browser: the start-up of the app's class (temporary
// folder emptied, default settings), the application delegate, the window with the navigation
// controller and the browser on screen, its list built.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/SVAppDelegate.h"

// Use on the main thread; one at a time. The destructor takes the screens down and lets the
// main queue finish what they queued.
class SVBrowserSession {
 public:
  // `startsAutomaticUploads` false: the browser's list builds send nothing (a command that only
  // reads the list, so the states it shows are the stored ones).
  explicit SVBrowserSession(bool startsAutomaticUploads = true);
  ~SVBrowserSession();
  SVBrowserSession(const SVBrowserSession&) = delete;
  SVBrowserSession& operator=(const SVBrowserSession&) = delete;

  // The browser, or nullptr when the first screen could not be built.
  const SVRootDocumentControllerPtr& browser() const { return browser_; }
  const std::shared_ptr<SVAppDelegate>& appDelegate() const { return delegate_; }

  // The browser's entry for a command's DOCUMENT argument (the name `skanvo list` shows, or the
  // package's path). A document of an older version is named by its listed name; unless
  // `allowOlder`, naming one is an error that says to update it first. A package outside the
  // documents folder is an error (the browser does not list it).
  Result<SVFileRepresentationPtr> entryForArgument(const std::string& argument, bool allowOlder) const;
  // The entry's row in the browser's list.
  long rowOfEntry(const SVFileRepresentationPtr& entry) const;

  // Presses the action titled `title` of the alert the browser presents now; false when there is
  // no such alert or action.
  bool pressAlertAction(const std::string& title) const;
  // The message of the alert the browser presents now, or nullopt.
  std::optional<std::string> presentedAlertMessage() const;

  // Writes the upload records as the app does when it leaves the screen, and waits until they are
  // written: a rename re-keys them and a delete removes them, and the writes run on worker threads
  // that do not outlive the process. False when the write did not finish in time.
  static bool saveUploadRecords();

  // Runs the main queue until nothing is queued (bounded by `maxSeconds`).
  static void settle(double maxSeconds = 600);

 private:
  std::shared_ptr<SVAppDelegate> delegate_;
  SVRootDocumentControllerPtr browser_;
};
