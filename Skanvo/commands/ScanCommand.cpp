#include "Skanvo/commands/ScanCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXScanner/HXProcessImage.h"
#include "Skanvo/commands/PageCommandSteps.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "Skanvo/commands/UploadCommand.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/SVScanCommand.h"
#include "platform/dispatch/MainRunLoop.h"

namespace {

const char* const kCommand = "scan";

// What --into takes besides the scan's own arguments.
struct IntoArguments {
  std::vector<std::string> document;  // the document and its own options, for the open step
  std::optional<std::string> after;
  std::vector<std::string> scan;  // the rest, for the scan itself
};

Result<IntoArguments> takeIntoArguments(const std::vector<std::string>& args) {
  IntoArguments parsed;
  auto bad = [](const std::string& m) { return NSError("SVScanCommand", SVExitUsage, m); };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--into" || a == "--after" || a == "--password-file";
    if (takesValue && i + 1 >= args.size()) return bad(a + " needs a value");
    if (a == "--into") parsed.document.push_back(args[++i]);
    else if (a == "--after") parsed.after = args[++i];
    else if (a == "--password-file") parsed.document.insert(parsed.document.end(), {a, args[++i]});
    else parsed.scan.push_back(a);
  }
  return parsed;
}

int scanIntoDocument(const std::vector<std::string>& arguments) {
  auto into = takeIntoArguments(arguments);
  if (!into) return SVCommandFail(kCommand, SVExitUsage, into.error().message);
  auto parsed = SVParseScanArguments(into->scan);
  if (!parsed) return SVCommandFail(kCommand, SVExitUsage, parsed.error().message);
  if (parsed->pdf) return SVCommandFail(kCommand, SVExitUsage, "--pdf is for a new document; it does not go with --into");
  const HXPrefetchedImageScope prefetched;
  if (auto prepared = SVPrepareScanItems(parsed->items); !prepared)
    return SVCommandFail(kCommand, SVExitUsage, prepared.error().message);

  SVDocumentCommandOptions options;
  options.changesDocument = true;
  auto opened = SVOpenOneDocumentScreen(kCommand, into->document, false, options, {0, 0, "give one document to --into"});
  if (!opened) return SVCommandFail(kCommand, opened.error());
  auto screen = std::move(*opened);
  auto& vc = *screen->controller;
  if (into->after) {
    // New pages go after the page shown full size.
    if (auto shown = SVShowPageFullSize(vc, *into->after); !shown)
      return SVCommandFail(kCommand, SVExitStatusForError(shown.error()), "--after: " + shown.error().message);
  }
  // The photos given stand in for the camera's: the scanner opens on them in batch mode.
  auto scanner = vc.presentScannerWithFilesEnableBatch(HXDocumentScannerTypeFiles, parsed->items, true);
  if (scanner && parsed->paperSize) scanner->setDefaultSize(*parsed->paperSize);
  if (scanner && parsed->enhancement) scanner->setDefaultProcessingOption(*parsed->enhancement);
  const int status = SVRunScanOnDocumentScreen(kCommand, *screen, scanner, parsed->items.size(), std::nullopt);
  if (status != SVExitOK) return status;
  const auto& pages = (*vc.lastScanOutcome())->pages;
  std::fprintf(stderr, "skanvo %s: %zu page(s) added as page %ld%s of %ld\n", kCommand, pages.size(),
               pages.front() + 1, pages.size() > 1 ? ("-" + std::to_string(pages.back() + 1)).c_str() : "",
               vc.doc()->numberOfPages());
  std::printf("%s\n", vc.doc()->fileURL().path().c_str());
  return SVExitOK;
}

}  // namespace

int SVRunScanOnDocumentScreen(const std::string& command, SVDocumentScreen& screen,
                              const HXDocumentScannerControllerPtr& scanner, size_t pages,
                              const std::optional<HXCorners>& corners) {
  auto& vc = *screen.controller;
  if (!scanner) return SVCommandFail(command, SVExitFailed, "the scanner could not be opened");
  MainRunLoop::drainUntilIdle(1);  // the scanner's presentation ends before its first tap
  // The screen logs why a preview failed; the log is on standard error already.
  if (auto stuck = SVDriveScannerToSave(command, *scanner, pages, corners, ::isatty(STDERR_FILENO) != 0,
                                        [&] { return vc.lastScanOutcome().has_value(); },
                                        [] { return std::optional<std::string>(); }))
    return SVCommandFail(command, SVExitFailed, *stuck + "; the document is unchanged");
  SVWaitForDocumentScreen(screen);
  const auto& outcome = *vc.lastScanOutcome();
  if (!outcome) return SVCommandFail(command, SVExitFailed, outcome.error().message);
  for (const NSError& failed : outcome->failedPages)
    std::fprintf(stderr, "skanvo %s: a page could not be made: %s\n", command.c_str(), failed.message.c_str());
  if (!outcome->failedPages.empty())
    return SVCommandFail(command, SVExitFailed, std::to_string(outcome->failedPages.size()) +
                                                    " page(s) could not be made; the others were saved");
  return SVExitOK;
}

int SVScanCommandMain(const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), "--into") != args.end()) return scanIntoDocument(args);
  if (HXCloudUserDefaults::loadAllAccounts(true).empty()) {
    // The same start-up as the app's class initialiser: the scanner folder and the temporary
    // folder are cleared and the default settings registered before a scan reads them.
    SVAppDelegate::runClassInitializer();
    return SVRunScanCommand(args);
  }
  // An account uploads automatically: the app starts as far as the browser (which runs the
  // class initialiser), and the new document is handed to it as its scanner hands one over, so
  // it is opened and uploaded; the command ends when the services have answered. A failed
  // upload is reported, but the scan is saved and succeeded.
  SVAppDelegate::configureCloudStorage();
  SVBrowserSession session;
  std::optional<URL> made;
  const int status = SVRunScanCommand(args, [&](const URL& url) { made = url; });
  if (made && session.browser()) {
    session.browser()->scanDidFinish(*made);
    SVFinishUploads(kCommand, *session.browser(), {*made});
  }
  return status;
}
