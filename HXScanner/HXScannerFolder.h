// HXScanner/HXScannerFolder.h — the folder in which the scanner keeps its intermediate and
// result files: "ScannerResults" in the app's Library folder.
#pragma once

#include <string>

// The scanner controller's class operations on its folder. The controller's screens join this
// class when the scan flow is built; these two work without them.
class HXDocumentScannerController {
 public:
  // The full path of the scanner's folder; created (with parents, errors ignored) when missing.
  static std::string cachesDirectory();
  // Removes the scanner's folder and everything in it, errors ignored. Refuses to remove anything
  // when the app home cannot be told, and never follows a symbolic link out of the folder.
  static void clearCachesDirectory();
};
