#include "HXCloud/core/HXCloudServiceInfo.h"

std::vector<std::string> HXCloudGoogleDriveInfo::scopes() const {
  if (scopes_) return *scopes_;
  // Full Drive access: the folder picker lists the user's own folders, not only the app's files.
  return {"https://www.googleapis.com/auth/drive", "https://www.googleapis.com/auth/drive.appdata", "email"};
}

std::vector<std::string> HXCloudOneDriveInfo::scopes() const {
  if (scopes_) return *scopes_;
  // One registration serves OneDrive and OneNote, so the OneNote permission is asked too.
  return {"offline_access", "onedrive.readwrite", "office.onenote_update", "wl.signin", "wl.offline_access"};
}
