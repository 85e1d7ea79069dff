/*
 * Looks up the nested scanner bundle anew on each call; without it, the table lookup runs with a
 * null bundle.
 */
#include "HXScanner/HXScannerLocalizedString.h"

#include "platform/locale/NSBundle.h"

std::string HXScannerLocalizedString(const std::string& key) {
  std::shared_ptr<NSBundle> bundle;
  if (auto main = NSBundle::mainBundle()) {
    if (auto path = main->pathForResource("com.halvorix.HXScanner", "bundle")) bundle = NSBundle::bundleWithPath(*path);
  }
  return NSLocalizedStringFromTableInBundle(key, kHXScannerStringsTable, bundle, "");
}
