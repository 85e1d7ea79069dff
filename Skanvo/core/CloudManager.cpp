/*
 * Builds both paths from the app home's library directory. Asking for the documents directory also
 * creates it, and a failed creation is only logged, so the caller gets a URL either way.
 */
#include "Skanvo/core/CloudManager.h"

#include <filesystem>
#include <system_error>

#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"

CloudManager& CloudManager::sharedManager() {
  static CloudManager manager;
  return manager;
}

URL CloudManager::dataDirectoryURL() const {
  return URL::fileURLWithPath(AppHome::libraryDirectory().string(), true);
}

URL CloudManager::documentsDirectoryURL() const {
  auto dir = AppHome::libraryDirectory() / "Documents";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) SK_LOG_ERROR("cannot create the documents directory {}: {}", dir.string(), ec.message());
  return URL::fileURLWithPath(dir.string(), true);
}
