// Skanvo/commands/ScanCommand.h — `skanvo scan`: into a new document, or (--into) into an
// existing one through its document screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "HXScanner/HXDocumentScannerController.h"
#include "Skanvo/commands/SVDocumentScreen.h"

// Without --into: runs the app's class initialiser (scanner folder, temporary folder, default
// settings) as the app's start does, then the scan of Skanvo/core/SVScanCommand.h. With
// --into DOCUMENT [--after PAGE]: the document's screen scans the files into it, after PAGE in
// full-page mode, else after its last page. Returns the exit status.
int SVScanCommandMain(const std::vector<std::string>& args);

// Drives `scanner`, which the document screen of `screen` presents for `pages` given files, to
// its save (dragging the corners to `corners` when given) and waits for the screen's outcome,
// printing pages that could not be made. Returns the exit status (SVExitOK, or SVExitFailed
// with the reason printed).
int SVRunScanOnDocumentScreen(const std::string& command, SVDocumentScreen& screen,
                              const HXDocumentScannerControllerPtr& scanner, size_t pages,
                              const std::optional<HXCorners>& corners);
