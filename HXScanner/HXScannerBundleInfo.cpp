#include "HXScanner/HXScannerBundleInfo.h"

#ifndef SKANVO_APP_VERSION
#define SKANVO_APP_VERSION "1.0"
#endif
#ifndef SKANVO_APP_BUILD
#define SKANVO_APP_BUILD "1"
#endif

std::string HXScannerMainBundleInfoString(const std::string& key) {
  // The build may set the version and build number; the app's display name is fixed.
  if (key == "CFBundleDisplayName") return "Skanvo";
  if (key == "CFBundleShortVersionString") return SKANVO_APP_VERSION;
  if (key == "CFBundleVersion") return SKANVO_APP_BUILD;
  return "";
}
