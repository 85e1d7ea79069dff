/*
 * Converts documents of older versions, either the ones named or, with no arguments, each one in
 * the browser's list. Conversions run one after another through the update prompt. New paths go to
 * stdout and messages to stderr, and the status is 0 for success, 1 for a failed update and 2 for
 * a bad argument.
 */
#include <cstdio>

#include "Skanvo/commands/BrowserCommands.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "platform/dispatch/MainRunLoop.h"
#include "Skanvo/core/SVTerminalText.h"

int SVUpdateCommandMain(const std::vector<std::string>& args) {
  SVBrowserSession session;
  const auto& browser = session.browser();
  std::vector<SVFileRepresentationPtr> older;
  if (args.empty()) {
    for (const auto& entry : browser->fileList()) {
      if (std::dynamic_pointer_cast<SVLegacyFileRepresentation>(entry)) older.push_back(entry);
    }
    if (older.empty()) {
      std::fprintf(stderr, "skanvo update: there are no documents of older versions\n");
      return 0;
    }
  }
  // The arguments are all resolved before the first conversion, so a bad name stops the run with
  // nothing converted.
  for (const auto& argument : args) {
    auto entry = session.entryForArgument(argument, true);
    if (!entry) {
      std::fprintf(stderr, "skanvo update: %s\n", SVTerminalText(entry.error().message).c_str());
      return 2;
    }
    if (!std::dynamic_pointer_cast<SVLegacyFileRepresentation>(*entry)) {
      std::fprintf(stderr, "skanvo update: %s is already a current document\n", argument.c_str());
      return 2;
    }
    older.push_back(*entry);
  }
  int status = 0;
  for (const auto& entry : older) {
    // As the user would: the tile tapped, "Update now" in the prompt.
    auto row = session.rowOfEntry(entry);
    browser->collectionViewDidSelectItemAtIndexPath(*browser->collectionView(), NSIndexPath::indexPathForItemInSection(row, 1));
    // A missing prompt ends the whole run, whereas a failed conversion further down sets the
    // status to 1 and goes on to the next document.
    if (!session.pressAlertAction("Update now")) {
      std::fprintf(stderr, "skanvo update: the update prompt did not appear for %s\n", SVTerminalText(entry->fileName()).c_str());
      return 1;
    }
    std::fprintf(stderr, "skanvo update: updating %s...\n", SVTerminalText(entry->fileName()).c_str());
    MainRunLoop::runUntil([&] { return !browser->isConverting(); }, 3600);
    SVBrowserSession::settle(30);
    // An open alert would block the next tile, so its message is passed on and it is closed.
    if (auto message = session.presentedAlertMessage()) {
      std::fprintf(stderr, "skanvo update: %s\n", message->c_str());
      session.pressAlertAction("OK");
    }
    const auto& result = browser->lastConversionResult();
    // Two separate cases: no result was recorded at all, or there is one and it holds an error.
    if (!result || !*result) {
      std::fprintf(stderr, "skanvo update: %s: %s\n", SVTerminalText(entry->fileName()).c_str(),
                   SVTerminalText(result ? result->error().message : "the conversion did not finish").c_str());
      status = 1;
      continue;
    }
    std::printf("%s\n", (*result)->path().c_str());
  }
  return status;
}
