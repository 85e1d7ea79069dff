// Skanvo/commands/SVDocumentScreen.h — what the document commands share: the document screen
// opened on a document the way the browser opens it (in a navigation controller, in a window),
// the password typed into its unlock prompt, waiting for the screen's work, the options every
// document command takes, and page numbers as the user writes them (from 1).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Skanvo/browser/SVDocumentViewController.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/SVDocumentLock.h"
#include "platform/uikit/UIWindow.h"

// Exit statuses of the document commands.
enum : int {
  SVExitOK = 0,
  SVExitFailed = 1,      // the action failed; the document is as it was
  SVExitUsage = 2,       // bad arguments, no such document or page
  SVExitLocked = 3,      // the document's password was not given or was wrong
};

// The document commands' own errors: the code is the exit status the command ends with.
inline constexpr const char* kSVDocumentCommandErrorDomain = "SVDocumentCommand";
inline NSError SVCommandError(int status, std::string message) {
  return NSError(kSVDocumentCommandErrorDomain, status, std::move(message));
}
// The exit status a command ends with for `error`: the code of the commands' own errors, and
// SVExitFailed for any other (a save, an image, the file system).
int SVExitStatusForError(const NSError& error);

// What the screen told the browser while the command ran; each report is then passed on to the
// browser itself, as when the browser had opened the screen.
class SVDocumentScreenEvents : public SVDocumentViewControllerDelegate {
 public:
  bool left = false;
  bool emptied = false;
  std::vector<URL> newDocuments;
  int uploads = 0;
  std::weak_ptr<SVDocumentViewControllerDelegate> browser;
  void documentViewControllerWithChange(SVDocumentViewController& c, bool changed) override;
  void documentViewControllerDidFinishByDeletingAllPages(SVDocumentViewController& c) override;
  bool documentViewcontrollerShouldRenameDocument(SVDocumentViewController& c, const std::string& name) override;
  void documentViewControllerDidRenameFileWithURLToNewURL(SVDocumentViewController& c, const URL& oldURL,
                                                          const URL& newURL) override;
  void documentViewControllerUploadPDFToAccounts(SVDocumentViewController& c,
                                                 const std::vector<HXCloudAccountPtr>& accounts) override;
  void documentViewControllerDidShareDocuments(SVDocumentViewController& c, const std::vector<URL>& documents) override;
  void documentViewControllerDidCreateDocumentFromExistingToNewURL(SVDocumentViewController& c, const URL& u) override;
};

struct SVDocumentScreen {
  // For a command that changes the document: its lock, taken before the package was read.
  // First of the members, so it is released last, after the screen went and the document closed.
  std::optional<SVDocumentLock> lock;
  std::string command;  // the command's name, for its messages
  // The browser the screen reports to; when it started uploads, the screen waits for their
  // answers before it goes.
  SVRootDocumentControllerPtr browser;
  std::shared_ptr<UIWindow> window;
  SVDocumentViewControllerPtr controller;
  std::shared_ptr<SVDocumentScreenEvents> events;
  // The password that unlocked the document (empty when it has none), for a command that is
  // asked for it again (turning the password off). Never printed or logged.
  std::string unlockPassword;
  ~SVDocumentScreen();
};

// The options all document commands take, parsed out of `args` (what is left stays in `args`).
struct SVDocumentCommandOptions {
  std::optional<std::string> passwordFile;
  bool json = false;
  // Set by a command that changes the document (never parsed from the arguments): the screen is
  // opened holding the document's lock (SVDocumentLock, waiting the configured time for another
  // run), so no change of another run is lost. A lock not had in time is a failure saying the
  // document is busy (SVExitFailed).
  bool changesDocument = false;
};
// Takes "--password-file FILE" (and "--json" when `acceptsJSON`) out of `args`. An unknown
// option ("-x", "--x") is an error.
Result<SVDocumentCommandOptions> SVTakeDocumentOptions(std::vector<std::string>& args, bool acceptsJSON);

// Opens the document screen on the document named by `nameOrPath`, answers its password prompt
// (from the first line of the password file, else typed on the terminal without echo) and waits
// until the pages show; with `options.changesDocument` it takes the document's lock before the
// package is read. Fails with the commands' error whose code is the exit status (SVExitUsage: no
// such document, an unreadable password file, the document gone while waiting for its lock;
// SVExitLocked: no or a wrong password; SVExitFailed: the document did not open or is busy).
// Prints nothing.
Result<std::unique_ptr<SVDocumentScreen>> SVOpenDocumentScreen(const std::string& command, const std::string& nameOrPath,
                                                               const SVDocumentCommandOptions& options);

// The words a command takes after its document (page numbers, a file): from `least` to `most`
// of them (SIZE_MAX: no upper bound); any other count is a usage error saying `usage`.
struct SVDocumentWords {
  size_t least = 0;
  size_t most = 0;
  std::string usage = "give one document";
};

// For a command on one document: takes the options out of `args` into `options`, checks that
// the document and the words `after` it are left (in `args`, the document first) and opens its
// screen as SVOpenDocumentScreen does (`options.changesDocument` as the caller set it). Fails as
// SVOpenDocumentScreen, or with SVExitUsage for bad options or words.
Result<std::unique_ptr<SVDocumentScreen>> SVOpenOneDocumentScreen(const std::string& command, std::vector<std::string>& args,
                                                                  bool acceptsJSON, SVDocumentCommandOptions& options,
                                                                  const SVDocumentWords& after = {});

// Runs the main queue until the screen has no page operation running (true) or the time is up.
bool SVWaitForDocumentScreen(SVDocumentScreen& screen, double timeout = 300);

// Page numbers as written by the user ("2", "2,5", "2 5"), 1-based and within `pageCount`,
// turned into 0-based indexes in the order given. Fails on anything else, or a repeated page.
// "1,3-4" (or "1 3-4") as page words "1", "3", "4" for SVParsePageNumbers; a range may run
// downwards ("4-2"). Fails with a usage error naming the item that is not a page or a range.
Result<std::vector<std::string>> SVExpandPageRanges(const std::string& list);
// The share format screen's row of a format word: "skv", "pdf", "jpeg" (or "jpg"); nullopt else.
std::optional<long> SVShareFormatRow(const std::string& word);
Result<std::vector<long>> SVParsePageNumbers(const std::vector<std::string>& words, long pageCount);

// Prints "skanvo COMMAND: message" on stderr and returns `status`.
int SVCommandFail(const std::string& command, int status, const std::string& message);
// Prints "skanvo COMMAND: " and the error's message on stderr and returns its exit status
// (SVExitStatusForError).
int SVCommandFail(const std::string& command, const NSError& error);

// The first line of the password file at `path` (without its line end); fails for an unreadable
// file or one over 4 KiB.
Result<std::string> SVReadPasswordFile(const std::string& path);

// Reads a password typed on the terminal without echo (nullopt without a terminal).
std::optional<std::string> SVReadPasswordFromTerminal(const std::string& prompt);
