// HXCloud/core/HXCloudServiceInfo.h — the app's credentials for each cloud service, handed to
// HXCloudAuthManager at start-up. The values are configuration of the build (SKConfig), never
// source.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/URL.h"

// Google Drive: OAuth client identifier, redirect URL and scopes (nullopt: the framework's
// default Drive scopes).
class HXCloudGoogleDriveInfo {
 public:
  HXCloudGoogleDriveInfo(std::string clientId, URL redirectURL, std::optional<std::vector<std::string>> scopes)
      : clientId_(std::move(clientId)), redirectURL_(std::move(redirectURL)), scopes_(std::move(scopes)) {}
  const std::string& clientId() const { return clientId_; }
  const URL& redirectURL() const { return redirectURL_; }
  // The scopes given, or the framework's defaults.
  std::vector<std::string> scopes() const;

 private:
  std::string clientId_;
  URL redirectURL_;
  std::optional<std::vector<std::string>> scopes_;
};

// Dropbox: the app key.
class HXCloudDropboxInfo {
 public:
  explicit HXCloudDropboxInfo(std::string appKey) : appKey_(std::move(appKey)) {}
  const std::string& appKey() const { return appKey_; }

 private:
  std::string appKey_;
};

// OneDrive: the application identifier and scopes (nullopt: the framework's defaults).
class HXCloudOneDriveInfo {
 public:
  HXCloudOneDriveInfo(std::string applicationId, std::optional<std::vector<std::string>> scopes)
      : applicationId_(std::move(applicationId)), scopes_(std::move(scopes)) {}
  const std::string& applicationId() const { return applicationId_; }
  std::vector<std::string> scopes() const;

 private:
  std::string applicationId_;
  std::optional<std::vector<std::string>> scopes_;
};

// Box: client identifier and secret.
class HXCloudBoxInfo {
 public:
  HXCloudBoxInfo(std::string clientId, std::string clientSecret)
      : clientId_(std::move(clientId)), clientSecret_(std::move(clientSecret)) {}
  const std::string& clientId() const { return clientId_; }
  const std::string& clientSecret() const { return clientSecret_; }

 private:
  std::string clientId_;
  std::string clientSecret_;
};

// Evernote: consumer key and secret.
class HXCloudEvernoteInfo {
 public:
  HXCloudEvernoteInfo(std::string consumerKey, std::string consumerSecret)
      : consumerKey_(std::move(consumerKey)), consumerSecret_(std::move(consumerSecret)) {}
  const std::string& consumerKey() const { return consumerKey_; }
  const std::string& consumerSecret() const { return consumerSecret_; }

 private:
  std::string consumerKey_;
  std::string consumerSecret_;
};
