/*
 * Brings documents and backups into the browser by one of two routes. Files named on the command
 * line go straight to the browser's import; with `--shared-folder` the import screens are worked
 * as a user would, and a delegate passes the chosen files to that same import. Both routes leave
 * the result in an optional outcome that is empty until the import calls back. Both end in one
 * function that waits for it, prints it and gives the exit status.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "Skanvo/browser/SVImportOptionsController.h"
#include "Skanvo/commands/BrowserCommands.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/uikit/UINavigationController.h"
#include "Skanvo/core/SVTerminalText.h"

namespace {

// What the settings screen does with the chosen files: hands them to the browser's import and
// closes the import screens.
class ImportHandOver : public SVImportOptionsDelegate {
 public:
  // Keeps a reference to the caller's outcome, not a copy, so that variable must outlive this
  // object and the import's callback.
  ImportHandOver(SVRootDocumentControllerPtr browser, std::optional<SVImportOutcome>& outcome)
      : browser_(std::move(browser)), outcome_(outcome) {}
  void importOptionsControllerDidFinishWithItems(SVImportOptionsController&, const std::vector<URL>& urls) override {
    // The callback reaches the outcome through `this`, so the object must still exist when the
    // import finishes.
    browser_->importFiles(urls, [this](SVImportOutcome finished) { outcome_ = std::move(finished); });
    if (auto navigation = browser_->navigationController()) navigation->popToRootViewControllerAnimated(true);
  }

 private:
  SVRootDocumentControllerPtr browser_;
  std::optional<SVImportOutcome>& outcome_;
};

// Waits for the import and reports it; the exit status.
int report(const std::optional<SVImportOutcome>& outcome, const std::function<bool()>& finished) {
  // An archive of a few gigabytes takes a while to unpack; the import itself never stalls.
  if (!MainRunLoop::runUntil(finished, 3600) || !outcome) {
    std::fprintf(stderr, "skanvo import: the import did not finish\n");
    return 1;
  }
  // One bad file does not hide the others: imported paths go to standard output, failures to
  // standard error, and a single failure makes the status 1.
  for (const auto& url : outcome->imported) std::printf("%s\n", url.path().c_str());
  for (const auto& failure : outcome->failures)
    std::fprintf(stderr, "skanvo import: %s\n", SVTerminalText(failure.message).c_str());
  return outcome->failures.empty() ? 0 : 1;
}

// `skanvo import --shared-folder [NAME...]`: Import Options, its "iTunes" row, and on the Import
// Files screen a tap on each named file and on Import; without NAME the screen's rows are listed.
int importFromSharedFolder(const std::vector<std::string>& names) {
  SVBrowserSession session;
  auto navigation = session.browser()->navigationController();
  if (!navigation) {
    std::fprintf(stderr, "skanvo import: the import screens could not be shown\n");
    return 1;
  }
  std::optional<SVImportOutcome> outcome;
  // This local pointer keeps the delegate alive until the function returns, past the wait in
  // report().
  auto handOver = std::make_shared<ImportHandOver>(session.browser(), outcome);
  auto options = std::make_shared<SVImportOptionsController>();
  options->setDelegate(handOver);
  navigation->pushViewControllerAnimated(options, false);
  options->loadViewIfNeeded();
  options->tableViewDidSelectRowAtIndexPath(*options->tableView(), NSIndexPath::indexPathForRowInSection(0, 0));
  SVBrowserSession::settle(30);
  // The tap on the row should have put the Import Files screen on top; any other screen there
  // gives null and ends the run.
  auto files = std::dynamic_pointer_cast<SVImportViewController>(navigation->topViewController());
  if (!files) {
    std::fprintf(stderr, "skanvo import: the Import Files screen could not be shown\n");
    return 1;
  }
  files->loadViewIfNeeded();
  // Without names the files are only listed and nothing is imported.
  if (names.empty()) {
    if (files->files().empty()) {
      std::fprintf(stderr, "skanvo import: %s (put .skv and .bskv files into %s)\n", files->emptyItem()->text().c_str(),
                   SVImportViewController::sharedFolder().c_str());
    }
    for (const auto& item : files->files()) std::printf("%s\n", SVTerminalText(item.title).c_str());
    return 0;
  }
  for (const auto& name : names) {
    const auto& items = files->files();
    // The title must match in full, including case and extension. One unknown name returns before
    // Import is tapped, so none of the files named before it are imported.
    auto found = std::find_if(items.begin(), items.end(), [&](const SVImportItem& item) { return item.title == name; });
    if (found == items.end()) {
      std::fprintf(stderr, "skanvo import: %s is not among the files to import (`skanvo import --shared-folder` lists them)\n",
                   name.c_str());
      return 2;
    }
    // A row already selected is not tapped again, so naming a file twice leaves it selected. The
    // position in the list is the row: the third file is row 2.
    if (!found->selected) {
      files->tableViewDidSelectRowAtIndexPath(
          *files->tableView(), NSIndexPath::indexPathForRowInSection(static_cast<long>(found - items.begin()), 0));
    }
  }
  files->importItem()->simulateTap();
  // Here the wait also asks that the browser has stopped importing, not just that an outcome has
  // arrived.
  return report(outcome, [&] { return outcome.has_value() && !session.browser()->isImporting(); });
}

}  // namespace

int SVImportCommandMain(const std::vector<std::string>& args) {
  // The option is recognised only as the first argument. Alone it passes an empty list, which asks
  // for the listing.
  if (!args.empty() && args.front() == "--shared-folder") return importFromSharedFolder({args.begin() + 1, args.end()});
  if (args.empty()) {
    std::fprintf(stderr, "skanvo import: name at least one .skv document or .bskv backup\n");
    return 2;
  }
  // All paths are checked before the browser session starts, so one bad path means that nothing is
  // imported.
  std::vector<URL> files;
  for (const auto& argument : args) {
    std::error_code error;
    const auto path = std::filesystem::absolute(argument, error);
    if (error || !std::filesystem::is_regular_file(path, error)) {
      std::fprintf(stderr, "skanvo import: %s is not a readable file\n", argument.c_str());
      return 2;
    }
    files.push_back(URL::fileURLWithPath(path.string()));
  }
  SVBrowserSession session;
  std::optional<SVImportOutcome> outcome;
  session.browser()->importFiles(files, [&](SVImportOutcome finished) { outcome = std::move(finished); });
  return report(outcome, [&] { return outcome.has_value(); });
}
