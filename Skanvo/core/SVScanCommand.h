// Skanvo/core/SVScanCommand.h — `skanvo scan`: the scanner opened on image files from the
// command line, driven through its screens as a user would, the pages saved as a new document
// and, on request, written as a PDF.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HXScanner/HXDocumentScannerController.h"
#include "platform/base/Error.h"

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
// `saved`, when given, is told the new package as soon as it is saved (before the PDF).
int SVRunScanCommand(const std::vector<std::string>& args, const std::function<void(const URL&)>& saved = {});
// The same, with the progress lines printed exactly when `showProgress` is set.
int SVRunScanCommand(const std::vector<std::string>& args, bool showProgress,
                     const std::function<void(const URL&)>& saved = {});

// ---- what the commands that scan into an existing document share ----

// The arguments of a scan: the files with the corners given for them, the paper size and the
// enhancement. Parsed as `scan` parses them; the error's code is the exit status.
struct SVScanArguments {
  std::vector<HXScannerItem> items;
  std::optional<int> paperSize;
  std::optional<int> enhancement;
  std::optional<std::string> pdf;
};
Result<SVScanArguments> SVParseScanArguments(const std::vector<std::string>& args);

// Parses `--corners X1,Y1,…,X4,Y4`'s value: unit coordinates that go round a convex page
// clockwise from the top-left and cover at least 0.01 % of the picture; nullopt otherwise.
std::optional<HXCorners> SVParseScanCorners(const std::string& text);
// What --corners tells the user when its value is refused.
extern const char* const kSVScanCornersHelp;

// Fails, naming the file, unless it is a JPEG or PNG that can be read.
Result<void> SVCheckScanImage(const URL& url);

// Checks that every item's file is a readable image and gives each item without corners the
// page found on it (the corner editor shows only the last page, so the others need theirs),
// side by side. The error names the first unreadable file. The last page's photo is decoded
// meanwhile for the results preview (HXProcessImage::prefetchImageForFile): the caller holds an
// HXPrefetchedImageScope across the scan, so that decode goes when the command ends.
Result<void> SVPrepareScanItems(std::vector<HXScannerItem>& items);

// Drives a given-files scanner that is on screen as a user would: waits for the corner editor's
// page, drags its corners to `corners` when given, taps Process, waits for the results preview,
// taps Save, then runs the main queue until `finished()` (printing the save's progress as
// "skanvo COMMAND: …" lines for scans of several pages when `showProgress`). `previewError`
// tells why the preview failed, when it knows. Returns an error message when a step could not be
// taken in time.
std::optional<std::string> SVDriveScannerToSave(const std::string& command, HXDocumentScannerController& scanner,
                                                size_t pages, const std::optional<HXCorners>& corners,
                                                bool showProgress, const std::function<bool()>& finished,
                                                const std::function<std::optional<std::string>()>& previewError);
