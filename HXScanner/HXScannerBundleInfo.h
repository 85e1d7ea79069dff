// HXScanner/HXScannerBundleInfo.h — the app's identity as its bundle describes it (name, version,
// build), for texts the scanner writes into files.
#pragma once

#include <string>

// The value of `key` ("CFBundleDisplayName", "CFBundleShortVersionString", "CFBundleVersion") of
// the app's bundle information; empty for any other key.
std::string HXScannerMainBundleInfoString(const std::string& key);
