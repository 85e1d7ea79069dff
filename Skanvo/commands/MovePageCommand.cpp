/*
 * Moves one page of a document by replaying a drag in the edit grid. Both page words are checked
 * against the page count before Edit is tapped, so a bad number changes nothing. The drag then
 * runs as begin, one move per place, end, and the command waits for the save that follows before
 * it reports.
 */
#include <cstdio>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/SVDocumentScreen.h"

int SVMovePageCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "move-page";
  std::vector<std::string> args = arguments;
  SVDocumentCommandOptions options;
  options.changesDocument = true;
  auto opened = SVOpenOneDocumentScreen(command, args, false, options,
                                        {2, 2, "give a document, the page to move and its new place"});
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto& vc = *screen->controller;
  const long count = vc.doc()->numberOfPages();
  auto from = SVParsePageNumbers({args[1]}, count);
  auto to = SVParsePageNumbers({args[2]}, count);
  if (!from) return SVCommandFail(command, SVExitUsage, from.error().message);
  if (!to) return SVCommandFail(command, SVExitUsage, to.error().message);
  if (from->size() != 1 || to->size() != 1) return SVCommandFail(command, SVExitUsage, "give one page and one place");
  // Nothing to move, so it succeeds without entering Edit or saving.
  if (from->front() == to->front()) return SVExitOK;
  if (!vc.edit()->simulateTap()) return SVCommandFail(command, SVExitFailed, "Edit could not be tapped");
  // The drag passes over each page between the two places, as a finger does.
  auto layout = vc.gridLayout();
  long at = from->front();
  if (!layout->beginDraggingItemAtIndexPath(NSIndexPath::indexPathForItemInSection(at, 0)))
    return SVCommandFail(command, SVExitFailed, "the page could not be picked up");
  // Places are 0-based here. Moving page 5 to place 2 starts at 4 with step -1 and passes over 3,
  // 2 and 1, stopping on the target.
  const long step = to->front() > at ? 1 : -1;
  while (at != to->front()) {
    at += step;
    layout->moveDraggedItemToIndexPath(NSIndexPath::indexPathForItemInSection(at, 0));
  }
  layout->endDragging();
  if (!SVWaitForDocumentScreen(*screen)) return SVCommandFail(command, SVExitFailed, "the save did not finish in time");
  // An absent result means no save was recorded; a present one may still hold the save's error,
  // tested next.
  if (!vc.lastSaveResult()) return SVCommandFail(command, SVExitFailed, "the document could not be saved");
  if (const auto& saved = *vc.lastSaveResult(); !saved)
    return SVCommandFail(command, SVExitFailed, "the document could not be saved: " + saved.error().message);
  std::fprintf(stderr, "skanvo %s: page %s is now page %s\n", command.c_str(), args[1].c_str(), args[2].c_str());
  return SVExitOK;
}
