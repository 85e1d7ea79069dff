/*
 * Keeps each service's fixed texts in one constant table row, indexed by the enum's raw value; the
 * forward lookups index it and the lookup by type scans it.
 */
#include "HXCloud/core/HXCloudService.h"

namespace {

struct ServiceFacts {
  const char* accountType;
  const char* keyPrefix;
  const char* icon;
  // Empty rather than null when there is none, because a std::string cannot be built from a null
  // pointer.
  const char* sessionClass;
};

// Indexed by raw value.
constexpr ServiceFacts kFacts[] = {
    {"google_drive", "HX_Google_Drive_", "google-drive", "HXCloudGoogleDriveSession"},
    {"dropbox", "HX_Dropbox_", "dropbox", "HXCloudDropboxSession"},
    {"one_drive", "HX_OneDrive_", "onedrive", "HXCloudOneDriveSession"},
    {"one_note", "HX_OneNote_", "onenote", "HXCloudOneNoteSession"},
    {"box", "HX_Box_", "box", "HXCloudBoxSession"},
    {"evernote", "HX_Evernote_", "evernote", "HXCloudEvernoteSession"},
    {"web_dav", "HX_WebDAV_", "webdav", ""},
};

// The index is unchecked, so `service` must be a declared enumerator.
const ServiceFacts& facts(HXCloudService service) { return kFacts[static_cast<int>(service)]; }

}  // namespace

std::optional<HXCloudService> cloudServiceFromRawValue(long long rawValue) {
  // Tested before the cast narrows to int: 4294967297 is refused here instead of possibly becoming
  // 1, Dropbox. The 6 is the last row of kFacts.
  if (rawValue < 0 || rawValue > 6) return std::nullopt;
  return static_cast<HXCloudService>(rawValue);
}

std::string accountTypeForCloudService(HXCloudService service) { return facts(service).accountType; }

std::optional<HXCloudService> cloudServiceFromType(const std::string& type) {
  for (auto service : kHXCloudAllServices)
    if (type == facts(service).accountType) return service;
  return std::nullopt;
}

std::string keyPrefixForCloudService(HXCloudService service) { return facts(service).keyPrefix; }
std::string iconNameForCloudService(HXCloudService service) { return facts(service).icon; }
std::string sessionClassNameForCloudService(HXCloudService service) { return facts(service).sessionClass; }
