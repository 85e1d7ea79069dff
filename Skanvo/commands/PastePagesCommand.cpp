/*
 * Adds the copied pages to the end of a document by tapping Edit and then Paste. Paste is
 * consulted only after Edit, and when it is disabled the command stops before changing anything.
 * Otherwise it waits for the screen to finish and reads the recorded result.
 */
#include <cstdio>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/SVDocumentScreen.h"

int SVPastePagesCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "paste-pages";
  std::vector<std::string> args = arguments;
  SVDocumentCommandOptions options;
  options.changesDocument = true;
  auto opened = SVOpenOneDocumentScreen(command, args, false, options);
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto& vc = *screen->controller;
  // Kept from before the paste, so the message can give the difference: 5 pages before and 8 after
  // report 3 added.
  const long before = vc.doc()->numberOfPages();
  if (!vc.edit()->simulateTap()) return SVCommandFail(command, SVExitFailed, "Edit could not be tapped");
  if (!vc.paste()->isEnabled())
    return SVCommandFail(command, SVExitFailed, "there are no copied pages to paste (copy some with `skanvo copy-pages`)");
  vc.paste()->simulateTap();
  if (!SVWaitForDocumentScreen(*screen)) return SVCommandFail(command, SVExitFailed, "the paste did not finish in time");
  const std::string failed = "the copied pages could not be pasted (they are kept for another try unless they are gone)";
  if (!vc.lastCommandResult()) return SVCommandFail(command, SVExitFailed, failed);
  if (const auto& pasted = *vc.lastCommandResult(); !pasted)
    return SVCommandFail(command, SVExitFailed, failed + ": " + pasted.error().message);
  std::fprintf(stderr, "skanvo %s: %ld page(s) added at the end\n", command.c_str(), vc.doc()->numberOfPages() - before);
  return SVExitOK;
}
