/*
 * Ties the app's two file extensions to type identifiers through UTType, and classifies a URL by
 * its extension alone, without opening the file.
 */
#include "Skanvo/core/SVUTIHelper.h"

#include "platform/uti/UTType.h"

SVUTIHelper& SVUTIHelper::sharedHelper() {
  static SVUTIHelper helper;
  return helper;
}

// Runs once, on the first sharedHelper call. The conformance checks need an instance, so both
// types are registered before UTType is asked.
SVUTIHelper::SVUTIHelper() {
  UTType::registerExportedType(kSVSkvUTI, {"skv"}, {"public.data", "public.content"});
  UTType::registerExportedType(kSVBackupOfSkvsUTI, {"bskv"}, {"public.data", "public.content"});
}

std::string SVUTIHelper::utiForURLExtension(const URL& url) const {
  return UTType::preferredIdentifierForExtension(url.pathExtension());
}

std::vector<std::string> SVUTIHelper::supportedUTIs() const { return {kSVSkvUTI, kSVBackupOfSkvsUTI}; }

bool SVUTIHelper::urlConformsToSkvUTI(const URL& url) const {
  return UTType::conformsTo(utiForURLExtension(url), kSVSkvUTI);
}

bool SVUTIHelper::urlConformsToBackupOfSkvsUTI(const URL& url) const {
  return UTType::conformsTo(utiForURLExtension(url), kSVBackupOfSkvsUTI);
}
