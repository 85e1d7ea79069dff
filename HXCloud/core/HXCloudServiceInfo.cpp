#include "HXCloud/core/HXCloudServiceInfo.h"

std::vector<std::string> HXCloudGoogleDriveInfo::scopes() const {
  if (scopes_) return *scopes_;
  return {"https://www.googleapis.com/auth/drive.file", "https://www.googleapis.com/auth/userinfo.email"};
}

std::vector<std::string> HXCloudOneDriveInfo::scopes() const {
  if (scopes_) return *scopes_;
  return {"Files.ReadWrite", "User.Read", "offline_access"};
}
