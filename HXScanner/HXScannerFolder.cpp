#include "HXScanner/HXScannerFolder.h"

#include <filesystem>
#include <system_error>

#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kScannerFolderName = "ScannerResults";
}

std::string HXDocumentScannerController::cachesDirectory() {
  fs::path folder = AppHome::libraryDirectory() / kScannerFolderName;
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder.string();
}

void HXDocumentScannerController::clearCachesDirectory() {
  if (!AppHome::isHomeKnown()) {
    SK_LOG_ERROR("the app home is not set; the scanner folder is left alone");
    return;
  }
  const fs::path library = AppHome::libraryDirectory();
  // remove_all removes a symbolic link itself, never what it points to, so nothing outside the
  // folder can be reached through a link planted inside it (or in its place).
  std::error_code ec;
  fs::remove_all(library / kScannerFolderName, ec);
  if (ec) SK_LOG_WARN("clearing the scanner folder: {}", ec.message());
}
