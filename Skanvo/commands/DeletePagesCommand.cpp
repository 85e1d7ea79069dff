/*
 * Deletes chosen pages of one document through its screen: select them in the edit grid, tap the
 * trash, confirm the sheet and wait for the save. Success is judged by the save result the screen
 * keeps, since the deletion counts only once the document is written. Page numbers are checked
 * before anything is tapped, and a request for all the pages is refused.
 */
#include <cstdint>
#include <cstdio>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/PageCommandSteps.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/uikit/UIAlertController.h"

int SVDeletePagesCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "delete-pages";
  std::vector<std::string> args = arguments;
  SVDocumentCommandOptions options;
  // Set before opening, because the opening call reads it: a command that changes the document
  // needs it held against other runs.
  options.changesDocument = true;
  auto opened = SVOpenOneDocumentScreen(command, args, false, options,
                                        {1, SIZE_MAX, "give a document and the pages to delete"});
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto& vc = *screen->controller;
  const long count = vc.doc()->numberOfPages();
  auto pages = SVParsePageNumbers(std::vector<std::string>(args.begin() + 1, args.end()), count);
  if (!pages) return SVCommandFail(command, SVExitUsage, pages.error().message);
  // Emptying the document is deleting it, which the browser does (`skanvo delete`).
  if (static_cast<long>(pages->size()) == count)
    return SVCommandFail(command, SVExitUsage, "these are all the pages: delete the document itself instead");
  if (!SVSelectPagesInEditGrid(vc, *pages)) return SVCommandFail(command, SVExitFailed, "the pages could not be selected");
  if (!vc.trash()->simulateTap()) return SVCommandFail(command, SVExitFailed, "Delete could not be tapped");
  // The sheet is looked up only after the run loop has handled the tap; if something else is
  // presented, the cast gives null and the run fails.
  MainRunLoop::drainUntilIdle(1);
  auto sheet = std::dynamic_pointer_cast<UIAlertController>(vc.presentedViewController());
  // The button is found by its exact title, which keeps the plural: one page gives "Delete 1
  // Pages".
  const std::string title = "Delete " + std::to_string(pages->size()) + " Pages";
  if (!sheet || !sheet->pressActionWithTitle(title))
    return SVCommandFail(command, SVExitFailed, "the confirmation \"" + title + "\" was not offered");
  MainRunLoop::drainUntilIdle(1);
  if (!SVWaitForDocumentScreen(*screen)) return SVCommandFail(command, SVExitFailed, "the save did not finish in time");
  if (!vc.lastSaveResult()) return SVCommandFail(command, SVExitFailed, "the document could not be saved");
  if (const auto& saved = *vc.lastSaveResult(); !saved)
    return SVCommandFail(command, SVExitFailed, "the document could not be saved: " + saved.error().message);
  // The page count is read again here, after the save: deleting 2 pages of 5 reports 3 left.
  std::fprintf(stderr, "skanvo %s: %zu page(s) deleted, %ld left\n", command.c_str(), pages->size(),
               vc.doc()->numberOfPages());
  return SVExitOK;
}
