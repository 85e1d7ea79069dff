/*
 * Turns one page by tapping the document screen's own rotate button and then waiting for the
 * outcome the screen records. The page must be shown full size before the tap, since the button
 * acts on the shown page. Success is reported only after the wait has ended, a result exists and
 * that result holds no error.
 */
#include <cstdio>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/PageCommandSteps.h"

int SVRotatePageCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "rotate-page";
  // A copy, because the caller's list is const while the opening step works on a list it may
  // change.
  std::vector<std::string> args = arguments;
  SVDocumentCommandOptions options;
  options.changesDocument = true;
  auto opened = SVOpenOneDocumentScreen(command, args, false, options, {1, 1, "give a document and one page number"});
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto& vc = *screen->controller;
  auto page = SVShowPageFullSize(vc, args[1]);
  if (!page) return SVCommandFail(command, page.error());
  if (!vc.rotateForToolbar()->simulateTap()) return SVCommandFail(command, SVExitFailed, "Rotate could not be tapped");
  // Two things are needed here: the screen came to rest in time, and it left a result. The second
  // check also guards the dereference that follows, since the result is optional.
  if (!SVWaitForDocumentScreen(*screen) || !vc.lastCommandResult())
    return SVCommandFail(command, SVExitFailed, "the rotation did not finish in time");
  // The rotation's result is its save's: a page turned in memory but not stored is not turned.
  if (const auto& turned = *vc.lastCommandResult(); !turned)
    return SVCommandFail(command, SVExitFailed, "page " + args[1] + " could not be turned: " + turned.error().message);
  // Progress goes to standard error, which leaves standard output free for commands that print
  // paths or data.
  std::fprintf(stderr, "skanvo %s: page %s turned a quarter clockwise\n", command.c_str(), args[1].c_str());
  return SVExitOK;
}
