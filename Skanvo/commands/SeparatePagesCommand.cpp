/*
 * Saves chosen pages of one document as a new document by driving the document's own screen. The
 * opened screen supplies the page count that bounds the page numbers; those pages are then
 * selected in the edit grid, Separate is tapped, and the run waits for the screen to finish.
 * Success prints the path of the last new document the screen announced.
 */
#include <cstdint>
#include <cstdio>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/PageCommandSteps.h"

int SVSeparatePagesCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "separate-pages";
  std::vector<std::string> args = arguments;
  SVDocumentCommandOptions options;
  // The new document is saved from the source's files: no other run may change or sweep them
  // until then.
  options.changesDocument = true;
  auto opened = SVOpenOneDocumentScreen(command, args, false, options,
                                        {1, SIZE_MAX, "give a document and the pages for the new document"});
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto& vc = *screen->controller;
  // args[0] is the document, so the page numbers start one element later; the minimum of 1 asked
  // of the open step keeps begin() + 1 valid.
  auto pages = SVParsePageNumbers(std::vector<std::string>(args.begin() + 1, args.end()), vc.doc()->numberOfPages());
  if (!pages) return SVCommandFail(command, SVExitUsage, pages.error().message);
  if (!SVSelectPagesInEditGrid(vc, *pages)) return SVCommandFail(command, SVExitFailed, "the pages could not be selected");
  if (!vc.separate()->simulateTap()) return SVCommandFail(command, SVExitFailed, "Separate could not be tapped");
  if (!SVWaitForDocumentScreen(*screen)) return SVCommandFail(command, SVExitFailed, "the new document did not finish in time");
  // An empty optional means the command reported nothing; a set one can still hold an error, which
  // is tested next.
  if (!vc.lastCommandResult()) return SVCommandFail(command, SVExitFailed, "Error creating new document from pages.");
  if (const auto& made = *vc.lastCommandResult(); !made)
    return SVCommandFail(command, SVExitFailed, "Error creating new document from pages. " + made.error().message);
  if (screen->events->newDocuments.empty())
    return SVCommandFail(command, SVExitFailed, "Error creating new document from pages.");
  std::printf("%s\n", screen->events->newDocuments.back().path().c_str());
  return SVExitOK;
}
