// HXScanner/HXScannerFolder.h — the folder in which the scanner keeps its intermediate and
// result files ("ScannerResults" in the app's Library folder): the class operations
// HXDocumentScannerController::cachesDirectory() and clearCachesDirectory().
#pragma once

#include "HXScanner/HXDocumentScannerController.h"
