#include "HXScanner/HXScannerFolder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kScannerFolderName = "ScannerResults";


// The shared "ScannerResults" folder; each run works in a sub-folder of its own there, so a run
// starting beside another never clears the other's pages.
fs::path sharedScannerFolder() { return AppHome::libraryDirectory() / kScannerFolderName; }

}  // namespace

std::string HXDocumentScannerController::cachesDirectory() {
  return AppHome::runDirectoryIn(sharedScannerFolder()).string();
}

void HXDocumentScannerController::clearCachesDirectory() {
  if (!AppHome::isHomeKnown()) {
    SK_LOG_ERROR("the app home is not set; the scanner folder is left alone");
    return;
  }
  const fs::path shared = sharedScannerFolder();
  // remove_all removes a symbolic link itself, never what it points to, so nothing outside the
  // folder can be reached through a link planted inside it (or in its place).
  std::error_code ec;
  if (fs::is_symlink(shared, ec)) fs::remove(shared, ec);
  fs::remove_all(shared / AppHome::runIdentifier(), ec);
  if (ec) SK_LOG_WARN("clearing the scanner folder: {}", ec.message());
  AppHome::removeEndedRunsIn(shared);
}

void HXDocumentScannerController::addIntermediateFolder(const std::string& path) {
  if (std::find(intermediateFolders_.begin(), intermediateFolders_.end(), path) == intermediateFolders_.end()) {
    intermediateFolders_.push_back(path);
  }
}

void HXDocumentScannerController::removeIntermediateFiles() {
  const fs::path scannerFolder = fs::path(cachesDirectory()).lexically_normal();
  for (const std::string& path : intermediateFolders_) {
    // Only folders inside the scanner's own folder are ever removed.
    const fs::path folder = fs::path(path).lexically_normal();
    if (folder.parent_path() != scannerFolder) continue;
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) SK_LOG_WARN("removing the scan's files: {}", ec.message());
  }
  intermediateFolders_.clear();
}
