/*
 * Copies chosen pages of one document by driving its screen: open it, select the pages in the edit
 * grid, tap Copy and wait. The command result kept by the screen, not the tap, tells whether the
 * copy worked. A step that fails ends the run, as the next one depends on it.
 */
#include <cstdint>
#include <cstdio>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/PageCommandSteps.h"

int SVCopyPagesCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "copy-pages";
  std::vector<std::string> args = arguments;
  SVDocumentCommandOptions options;
  auto opened = SVOpenOneDocumentScreen(command, args, false, options,
                                        {1, SIZE_MAX, "give a document and the pages to copy"});
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto& vc = *screen->controller;
  // args[0] is the document, so `notes 1 3` passes on only 1 and 3. The page count is known only
  // once the document is open.
  auto pages = SVParsePageNumbers(std::vector<std::string>(args.begin() + 1, args.end()), vc.doc()->numberOfPages());
  if (!pages) return SVCommandFail(command, SVExitUsage, pages.error().message);
  if (!SVSelectPagesInEditGrid(vc, *pages)) return SVCommandFail(command, SVExitFailed, "the pages could not be selected");
  if (!vc.copy()->simulateTap()) return SVCommandFail(command, SVExitFailed, "Copy could not be tapped");
  if (!SVWaitForDocumentScreen(*screen)) return SVCommandFail(command, SVExitFailed, "the copy did not finish in time");
  // No result at all and a result holding an error are separate cases; the second is tested next.
  if (!vc.lastCommandResult()) return SVCommandFail(command, SVExitFailed, "Error copying to clipboard!");
  if (const auto& copied = *vc.lastCommandResult(); !copied)
    return SVCommandFail(command, SVExitFailed, "Error copying to clipboard! " + copied.error().message);
  std::fprintf(stderr, "skanvo %s: %zu page(s) copied; `skanvo paste-pages DOCUMENT` adds them to a document\n",
               command.c_str(), pages->size());
  return SVExitOK;
}
