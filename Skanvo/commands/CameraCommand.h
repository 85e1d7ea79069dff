// Skanvo/commands/CameraCommand.h — `skanvo camera`: the camera screen in the terminal, and the
// terminal side of every camera or photo-album scan the program opens (the quick actions and
// "OpenToCamera" reach the same screens).
#pragma once

#include <string>
#include <vector>

#include "HXScanner/HXDocumentScannerController.h"
#include "Skanvo/browser/SVRootDocumentController.h"

// Starts the app as its launch does, has the browser present a camera scan, and runs it in the
// terminal (below). Returns the exit status.
int SVCameraCommandMain(const std::vector<std::string>& args);

// The camera or photo-album scanner the browser presents now, or nullptr.
HXDocumentScannerControllerPtr SVPresentedCameraScanner(const SVRootDocumentController& browser);

// Runs the camera scan `browser` presents, with the terminal standing in for the touch screen:
// - camera scan (type 0): one status line on standard error, updated in place, tells whether a
//   page outline is seen, the batch switch and count, the flash and auto-crop; Enter takes a
//   photo, `b` switches batch mode, `f` steps the flash, `a` switches auto-crop, `q` finishes
//   (Process with photos waiting, else leaves the camera);
// - photo-album scan (type 2): the album button opens the library picker; the photos are listed
//   by number on standard error and the numbers read from standard input (several need batch
//   mode, which is then switched on as the user would).
// Then the corner editor, the results preview and Save run as `skanvo scan` runs them, and the
// browser's scanner delegate saves the new document, whose path goes to standard output.
// Exit status: 0 saved, 1 the scan failed or was left without a page, 3 no camera or photo
// library can be used (the reason on standard error).
int SVRunCameraScanInTerminal(SVRootDocumentController& browser);
