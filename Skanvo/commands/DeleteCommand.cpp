/*
 * Deletes the named documents by working the browser as a user would. It first turns every
 * argument into a row and locks the packages, so a wrong name ends the run before anything is
 * deleted. Only then does it select the tiles, tap the trash and confirm the sheet. The failures
 * the browser recorded decide the report and the exit status.
 */
#include <cstdio>
#include <set>

#include "Skanvo/commands/BrowserCommands.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "Skanvo/core/SVDocumentLock.h"
#include "Skanvo/core/SVTerminalText.h"

int SVDeleteCommandMain(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "skanvo delete: name at least one document (`skanvo list` shows them)\n");
    return 2;
  }
  SVBrowserSession session;
  const auto& browser = session.browser();
  std::set<long> rows;
  // No other run is changing a package as it goes (a run waiting for one finds it gone).
  std::vector<SVDocumentLock> locks;
  for (const auto& argument : args) {
    auto entry = session.entryForArgument(argument, true);
    if (!entry) {
      std::fprintf(stderr, "skanvo delete: %s\n", SVTerminalText(entry.error().message).c_str());
      return 2;
    }
    // A document named twice gives the same row and is skipped here, before a second lock on its
    // package is tried.
    if (!rows.insert(session.rowOfEntry(*entry)).second) continue;
    if (auto url = (*entry)->url(); url && !std::dynamic_pointer_cast<SVLegacyFileRepresentation>(*entry)) {
      auto locked = SVDocumentLock::lockPackageAtURL(*url);
      if (!locked) {
        std::fprintf(stderr, "skanvo delete: %s\n", SVTerminalText(locked.error().message).c_str());
        // A package that is gone counts as a wrong name (2); any other lock failure is a failed
        // run (1).
        return locked.error().code == SVDocumentLockGoneError ? 2 : 1;
      }
      locks.push_back(std::move(*locked));
    }
  }
  // As the user would: Select, tap each tile, the trash, and the sheet's Delete.
  browser->userClickedEdit();
  for (long row : rows) {
    const auto path = NSIndexPath::indexPathForItemInSection(row, 1);
    browser->collectionView()->selectItemAtIndexPathAnimatedScrollPosition(path, false, UICollectionViewScrollPositionNone);
    browser->collectionViewDidSelectItemAtIndexPath(*browser->collectionView(), path);
  }
  if (!browser->trashItem()->simulateTap()) {
    std::fprintf(stderr, "skanvo delete: the trash could not be tapped\n");
    return 1;
  }
  SVBrowserSession::settle(30);
  // The title must match the sheet's exactly and counts distinct rows: `delete A A B` looks for
  // "Delete 2 Documents".
  const std::string confirm = "Delete " + std::to_string(rows.size()) + " Documents";
  if (!session.pressAlertAction(confirm)) {
    std::fprintf(stderr, "skanvo delete: the deletion could not be confirmed\n");
    return 1;
  }
  for (const auto& [entry, error] : browser->lastDeleteFailures()) {
    std::fprintf(stderr, "skanvo delete: %s was not deleted: %s\n", SVTerminalText(entry->fileName()).c_str(), SVTerminalText(error.message).c_str());
  }
  if (!SVBrowserSession::saveUploadRecords()) std::fprintf(stderr, "skanvo delete: the upload records could not be saved\n");
  // With three rows and one failure this says "2 of 3 deleted" and the status is 1.
  std::fprintf(stderr, "skanvo delete: %zu of %zu deleted\n", rows.size() - browser->lastDeleteFailures().size(), rows.size());
  return browser->lastDeleteFailures().empty() ? 0 : 1;
}
