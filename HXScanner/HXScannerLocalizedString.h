// HXScanner/HXScannerLocalizedString.h — the one place the scanner looks up its user-visible texts.
#pragma once

#include <string>

// The scanner's strings table and the bundle that holds it.
inline constexpr const char* kHXScannerStringsTable = "HXScannerLocalizable";
inline constexpr const char* kHXScannerBundleName = "com.halvorix.HXScanner.bundle";

// The localized text for `key` (the English text, or a dotted key) from the scanner's strings
// table. A key the table does not hold comes back as it is.
std::string HXScannerLocalizedString(const std::string& key);
