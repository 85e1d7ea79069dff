// Skanvo/core/SVScanCommand.h — `skanvo scan`: the scanner opened on image files from the
// command line, driven through its screens as a user would, the pages saved as a new document
// and, on request, written as a PDF.
#pragma once

#include <string>
#include <vector>

// Runs `scan` with its arguments (without the word "scan"):
//   [--paper-size SIZE] [--enhancement MODE] [--pdf OUT] [--corners X1,Y1,X2,Y2,X3,Y3,X4,Y4] FILE…
// --corners (unit coordinates of the upright image, top-left, top-right, bottom-right,
// bottom-left) applies to the FILE that follows it; other files get their corners detected.
// Paper size and enhancement are words or numbers (Skanvo/commands/SVOptionWords.h) and default
// to the user defaults. Prints the new document's path (and the PDF's) on standard output,
// errors on standard error, and, when standard error is a terminal and the scan has several
// pages, one progress line per saved page. Pumps the main queue itself; call it on the main
// thread. Returns 0 on success, 2 for bad arguments or unreadable files, 1 when the scan or the
// save fails; a failed scan leaves no document behind.
int SVRunScanCommand(const std::vector<std::string>& args);
// The same, with the progress lines printed exactly when `showProgress` is set.
int SVRunScanCommand(const std::vector<std::string>& args, bool showProgress);
