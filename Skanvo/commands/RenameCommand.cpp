#include <cstdio>

#include "Skanvo/commands/BrowserCommands.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "Skanvo/commands/UploadCommand.h"
#include "Skanvo/core/SVDocumentLock.h"
#include "Skanvo/core/SVDocumentName.h"
#include "Skanvo/core/SVTerminalText.h"

int SVRenameCommandMain(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "skanvo rename: give the document and its new name\n");
    return 2;
  }
  SVBrowserSession session;
  const auto& browser = session.browser();
  auto entry = session.entryForArgument(args[0], false);
  if (!entry) {
    std::fprintf(stderr, "skanvo rename: %s\n", SVTerminalText(entry.error().message).c_str());
    return 2;
  }
  // No other run changes the package while it moves; a run waiting for it finds it gone.
  std::optional<SVDocumentLock> lock;
  if (auto url = (*entry)->url()) {
    auto locked = SVDocumentLock::lockPackageAtURL(*url);
    if (!locked) {
      std::fprintf(stderr, "skanvo rename: %s\n", SVTerminalText(locked.error().message).c_str());
      return locked.error().code == SVDocumentLockGoneError ? 2 : 1;
    }
    lock = std::move(*locked);
  }
  // As the user would: the tile brought on screen, its name tapped, the new name typed, Return.
  const auto path = NSIndexPath::indexPathForItemInSection(session.rowOfEntry(*entry), 1);
  UICollectionView* collection = browser->collectionView();
  collection->scrollToItemAtIndexPathAtScrollPositionAnimated(path, UICollectionViewScrollPositionCenteredVertically, false);
  collection->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<SVDocumentItemCell>(collection->cellForItemAtIndexPath(path));
  if (!cell) {
    std::fprintf(stderr, "skanvo rename: the document's tile could not be shown\n");
    return 1;
  }
  browser->documentItemCellDidClickName(*cell);
  SVRenameView* overlay = browser->renameView();
  if (!overlay) {
    std::fprintf(stderr, "skanvo rename: the rename field did not open\n");
    return 1;
  }
  if (args[1] == (*entry)->fileName()) {
    std::fprintf(stderr, "skanvo rename: the document already has that name\n");
    overlay->renameField()->resignFirstResponder();
    return 0;
  }
  overlay->renameField()->setText(args[1]);
  overlay->renameField()->resignFirstResponder();
  SVBrowserSession::settle(30);
  if (SVRenameView* open = browser->renameView(); open && open->renameField()->isFirstResponder()) {
    // The field kept the focus: the name was refused with a message. The user gives up: the old
    // name back, and the field closed.
    // The screen's own words, and the reason where the naming rule has one.
    const auto named = SVCheckDocumentName(args[1]);
    std::fprintf(stderr, "skanvo rename: \"%s\": Cannot use this name. Please choose a different one.%s\n",
                 SVTerminalText(args[1]).c_str(), named ? "" : (" " + named.error().message).c_str());
    session.pressAlertAction("OK");
    open->renameField()->setText(open->currentName());
    open->renameField()->resignFirstResponder();
    SVBrowserSession::settle(30);
    return 1;
  }
  const auto& result = browser->lastRenameResult();
  if (!result || !*result) {
    std::fprintf(stderr, "skanvo rename: %s\n", SVTerminalText(result ? result->error().message : "the rename did not finish").c_str());
    return 1;
  }
  if (browser->autoUploadEnabled()) {
    // The remote copies are renamed too; their answers are waited for and kept (with the
    // re-keyed records) before the run ends.
    SVFinishUploads("rename", *browser, {**result});
  } else if (!SVBrowserSession::saveUploadRecords()) {
    std::fprintf(stderr, "skanvo rename: the upload records could not be saved\n");
  }
  std::printf("%s\n", (*result)->path().c_str());
  return 0;
}
