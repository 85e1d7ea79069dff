// HXCloud/core/HXCloudService.h — the cloud services the framework knows, and the fixed facts of
// each: its account type text, its saved-account key prefix, its icon and its session class.
#pragma once

#include <array>
#include <optional>
#include <string>

// The services by raw value. The raw values are stored in saved accounts and keychain items, so
// they never change.
enum class HXCloudService : int {
  googleDrive = 0,
  dropbox = 1,
  oneDrive = 2,
  oneNote = 3,
  box = 4,
  evernote = 5,
  webDAV = 6,
};

// Every service in raw-value order.
inline constexpr std::array<HXCloudService, 7> kHXCloudAllServices = {
    HXCloudService::googleDrive, HXCloudService::dropbox, HXCloudService::oneDrive, HXCloudService::oneNote,
    HXCloudService::box,         HXCloudService::evernote, HXCloudService::webDAV};

// The service with raw value `rawValue`; nullopt for any other number.
std::optional<HXCloudService> cloudServiceFromRawValue(long long rawValue);
inline int rawValue(HXCloudService service) { return static_cast<int>(service); }

// The account type text that names the service across the framework boundary and in upload
// statuses ("google_drive", "dropbox", "one_drive", "one_note", "box", "evernote", "web_dav").
std::string accountTypeForCloudService(HXCloudService service);

// The service whose account type text equals `type` exactly (case-sensitive); nullopt otherwise.
std::optional<HXCloudService> cloudServiceFromType(const std::string& type);

// The prefix of the account's key in the saved accounts ("HX_Google_Drive_" …).
std::string keyPrefixForCloudService(HXCloudService service);

// The name of the service's icon image in the framework's resource bundle ("google-drive" …).
std::string iconNameForCloudService(HXCloudService service);

// The name of the session class that serves the service ("HXCloudGoogleDriveSession" …); empty for
// WebDAV, whose accounts never get a session from HXCloudAccount::sessionForAccount.
std::string sessionClassNameForCloudService(HXCloudService service);
