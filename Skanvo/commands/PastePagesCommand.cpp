#include <cstdio>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/SVDocumentScreen.h"

int SVPastePagesCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "paste-pages";
  std::vector<std::string> args = arguments;
  SVDocumentCommandOptions options;
  options.changesDocument = true;
  int status = SVExitOK;
  auto screen = SVOpenOneDocumentScreen(command, args, false, options, status);
  if (!screen) return status;
  auto& vc = *screen->controller;
  const long before = vc.doc()->numberOfPages();
  if (!vc.edit()->simulateTap()) return SVCommandFail(command, SVExitFailed, "Edit could not be tapped");
  if (!vc.paste()->isEnabled())
    return SVCommandFail(command, SVExitFailed, "there are no copied pages to paste (copy some with `skanvo copy-pages`)");
  vc.paste()->simulateTap();
  if (!SVWaitForDocumentScreen(*screen)) return SVCommandFail(command, SVExitFailed, "the paste did not finish in time");
  if (vc.lastCommandSucceeded() != true)
    return SVCommandFail(command, SVExitFailed, "the copied pages could not be pasted (they are kept for another try "
                                                "unless they are gone; see the log above)");
  std::fprintf(stderr, "skanvo %s: %ld page(s) added at the end\n", command.c_str(), vc.doc()->numberOfPages() - before);
  return SVExitOK;
}
