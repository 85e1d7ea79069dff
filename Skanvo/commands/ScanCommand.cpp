#include "Skanvo/commands/ScanCommand.h"

#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/SVScanCommand.h"

int SVScanCommandMain(const std::vector<std::string>& args) {
  // The same start-up as the app's class initialiser: the scanner folder and the temporary
  // folder are cleared and the default settings registered before a scan reads them.
  SVAppDelegate::runClassInitializer();
  return SVRunScanCommand(args);
}
