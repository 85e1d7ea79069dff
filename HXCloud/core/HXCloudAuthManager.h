// HXCloud/core/HXCloudAuthManager.h — the cloud framework's single sign-in manager: keeps the
// app's service credentials and finishes sign-ins that return to the app through a URL.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "HXCloud/core/HXCloudServiceInfo.h"
#include "platform/base/URL.h"

// Posted on the main queue when a sign-in ends. userInfo: "accountType" (text), and either
// "accountId" (the signed-in account's e-mail) or "error" (an error code of the framework, e.g.
// "authentication") with "errorDescription", or "cancelled" (true).
inline constexpr const char* HXCloudAuthNotification = "HXCloudAuthNotification";

class HXCloudAuthManager {
 public:
  // The shared manager, made on first use and kept for the whole run.
  static HXCloudAuthManager& sharedInstance();

  // Keeps the five credential holders for the service clients and later sign-ins. Replaces an
  // earlier set-up.
  void setupWithDropboxInfoGoogleDriveInfoOneDriveInfoBoxInfoEvernoteInfo(HXCloudDropboxInfo dropbox,
                                                                          HXCloudGoogleDriveInfo googleDrive,
                                                                          HXCloudOneDriveInfo oneDrive,
                                                                          HXCloudBoxInfo box,
                                                                          HXCloudEvernoteInfo evernote);
  bool isSetUp() const;
  std::optional<HXCloudDropboxInfo> dropboxInfo() const;
  std::optional<HXCloudGoogleDriveInfo> googleDriveInfo() const;
  std::optional<HXCloudOneDriveInfo> oneDriveInfo() const;
  std::optional<HXCloudBoxInfo> boxInfo() const;
  std::optional<HXCloudEvernoteInfo> evernoteInfo() const;

  // Finishes a Dropbox sign-in that returns to the app: a URL whose scheme is "db-<app key>".
  // A cancelled sign-in or an error answer posts HXCloudAuthNotification with that result. A
  // token answer needs the Dropbox service session to fetch the account; until that session is
  // part of the build the notification reports the "authentication" error. Any other URL is
  // ignored. Returns whether the URL was a Dropbox sign-in redirect. Tokens are never logged.
  bool handleDropboxRedirectWithUrl(const URL& url);

 private:
  HXCloudAuthManager() = default;
  mutable std::mutex mutex_;  // guards the holders
  std::optional<HXCloudDropboxInfo> dropbox_;
  std::optional<HXCloudGoogleDriveInfo> googleDrive_;
  std::optional<HXCloudOneDriveInfo> oneDrive_;
  std::optional<HXCloudBoxInfo> box_;
  std::optional<HXCloudEvernoteInfo> evernote_;
};
