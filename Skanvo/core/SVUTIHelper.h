// Skanvo/core/SVUTIHelper.h — the app's two exchange document types: a single document
// ("skv", a zipped package) and a backup of several documents ("bskv").
#pragma once

#include <string>
#include <vector>

#include "platform/base/URL.h"

inline constexpr const char* kSVSkvUTI = "com.halvorix.skanvo-scanner";
inline constexpr const char* kSVBackupOfSkvsUTI = "com.halvorix.skanvo-scanner-backup";

class SVUTIHelper {
 public:
  // The single instance; creating it declares the app's exported types.
  static SVUTIHelper& sharedHelper();

  // The preferred type identifier for the URL's path extension.
  std::string utiForURLExtension(const URL& url) const;
  // The two identifiers, single document first.
  std::vector<std::string> supportedUTIs() const;
  bool urlConformsToSkvUTI(const URL& url) const;
  bool urlConformsToBackupOfSkvsUTI(const URL& url) const;
  std::string extensionForSkv() const { return "skv"; }
  std::string extensionForBackupOfSkvs() const { return "bskv"; }

 private:
  SVUTIHelper();
};
