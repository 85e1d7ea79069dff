#include "HXScanner/HXScannerBundleInfo.h"

#ifndef SKANVO_APP_BUILD
#define SKANVO_APP_BUILD "1"
#endif

std::string HXScannerMainBundleInfoString(const std::string& key) {
  // The version is the project's (set by the build); the build may set the build number; the
  // app's display name is fixed.
  if (key == "CFBundleDisplayName") return "Skanvo";
  if (key == "CFBundleShortVersionString") return SKANVO_APP_VERSION;
  if (key == "CFBundleVersion") return SKANVO_APP_BUILD;
  return "";
}
