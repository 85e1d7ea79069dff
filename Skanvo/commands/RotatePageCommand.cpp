#include <cstdio>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/PageCommandSteps.h"

int SVRotatePageCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "rotate-page";
  std::vector<std::string> args = arguments;
  SVDocumentCommandOptions options;
  options.changesDocument = true;
  int status = SVExitOK;
  auto screen = SVOpenOneDocumentScreen(command, args, false, options, status, {1, 1, "give a document and one page number"});
  if (!screen) return status;
  auto& vc = *screen->controller;
  auto page = SVShowPageFullSize(vc, args[1]);
  if (!page) return SVCommandFail(command, static_cast<int>(page.error().code), page.error().message);
  const auto before = vc.doc()->dataOfTypeForPage(kSVImageTypeEnhanced, *page);
  if (!vc.rotateForToolbar()->simulateTap()) return SVCommandFail(command, SVExitFailed, "Rotate could not be tapped");
  if (!SVWaitForDocumentScreen(*screen)) return SVCommandFail(command, SVExitFailed, "the rotation did not finish in time");
  if (vc.doc()->dataOfTypeForPage(kSVImageTypeEnhanced, *page) == before)
    return SVCommandFail(command, SVExitFailed, "page " + args[1] + " could not be turned (see the log above)");
  std::fprintf(stderr, "skanvo %s: page %s turned a quarter clockwise\n", command.c_str(), args[1].c_str());
  return SVExitOK;
}
