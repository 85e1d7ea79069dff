/*
 * Makes one page of a document again by driving the document screen as a user would. The arguments
 * are sorted first, then the document is opened, the page is shown full size, and the reprocessing
 * of that shown page is started from its stored image or from a given photo. Either way the screen
 * should then present a scanner, which is handed to the scan steps shared with other commands
 * together with the optional corners. Each step relies on the state the step before left on the
 * screen, so their order is fixed.
 */
#include <cstdio>
#include <filesystem>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/PageCommandSteps.h"
#include "Skanvo/commands/ScanCommand.h"
#include "Skanvo/core/SVScanCommand.h"

namespace fs = std::filesystem;

int SVRescanCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "rescan";
  // Holds what is left once --corners and its value are gone, so that places can be counted:
  // args[0] is the document, args[1] the page and args[2] the photo.
  std::vector<std::string> args;
  std::optional<HXCorners> corners;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--corners") {
      args.push_back(arguments[i]);
      continue;
    }
    // The increment steps over the value, so it is not taken for a document or page. With
    // --corners as the last argument there is no value, and the empty result ends in the same
    // usage error as corners that do not parse. A repeated option replaces the earlier corners.
    corners = i + 1 < arguments.size() ? SVParseScanCorners(arguments[++i]) : std::nullopt;
    if (!corners) return SVCommandFail(command, SVExitUsage, kSVScanCornersHelp);
  }
  SVDocumentCommandOptions options;
  options.changesDocument = true;
  // The limits 1 and 2 count what follows the document: the page alone, or the page and a photo.
  auto opened = SVOpenOneDocumentScreen(command, args, false, options,
                                        {1, 2, "give a document, one page number and, for a new photo, its file"});
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  std::optional<URL> photo;
  if (args.size() == 3) {
    // The photo is made absolute and checked before the page is touched, so an unreadable file
    // ends as a usage error with no scanner open.
    photo = URL::fileURLWithPath(fs::absolute(args[2]).string());
    if (auto readable = SVCheckScanImage(*photo); !readable)
      return SVCommandFail(command, SVExitUsage, readable.error().message);
  }
  auto& vc = *screen->controller;
  // Both ways of reprocessing below act on the page shown full size, so this has to succeed first.
  if (auto shown = SVShowPageFullSize(vc, args[1]); !shown)
    return SVCommandFail(command, SVExitStatusForError(shown.error()), shown.error().message);
  if (photo) {
    vc.reprocessShownPageFromPhoto(*photo);
  } else if (!vc.reprocess()->simulateTap()) {
    return SVCommandFail(command, SVExitFailed, "Enhance could not be tapped");
  }
  // The cast gives null when nothing is presented as well as when something other than a scanner
  // is, and both mean that the reprocessing did not start.
  auto scanner = std::dynamic_pointer_cast<HXDocumentScannerController>(vc.presentedViewController());
  if (!scanner) {
    return SVCommandFail(command, SVExitFailed,
                         photo ? "the scanner could not be opened"
                               : "page " + args[1] + " has no image to crop again (neither an original nor an "
                                                     "enhanced image)");
  }
  // The 1 stands for the single page being made again. Empty corners leave the choice of outline
  // to the scanner.
  const int status = SVRunScanOnDocumentScreen(command, *screen, scanner, 1, corners);
  if (status != SVExitOK) return status;
  std::fprintf(stderr, "skanvo %s: page %s made again%s\n", command.c_str(), args[1].c_str(),
               photo ? " from the new photo" : "");
  return SVExitOK;
}
