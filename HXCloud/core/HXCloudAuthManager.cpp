#include "HXCloud/core/HXCloudAuthManager.h"

#include <algorithm>
#include <cctype>

#include "HXCloud/core/HXCloudAccount.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The value of `name` in a "a=1&b=2" text (still percent-encoded), or nullopt.
std::optional<std::string> parameter(const std::string& text, const std::string& name) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('&', pos);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(pos, end - pos);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string::npos ? std::string() : URL::percentDecode(pair.substr(eq + 1));
    pos = end + 1;
  }
  return std::nullopt;
}

void postOnMain(PlistDictionary userInfo) {
  auto post = [userInfo = std::move(userInfo)] {
    NSNotificationCenter::defaultCenter().postNotificationName(HXCloudAuthNotification, nullptr, userInfo);
  };
  if (DispatchQueue::isMainThread()) post();
  else DispatchQueue::main()->async(post);
}

}  // namespace

HXCloudAuthManager& HXCloudAuthManager::sharedInstance() {
  static HXCloudAuthManager shared;
  return shared;
}

void HXCloudAuthManager::setupWithDropboxInfoGoogleDriveInfoOneDriveInfoBoxInfoEvernoteInfo(
    HXCloudDropboxInfo dropbox, HXCloudGoogleDriveInfo googleDrive, HXCloudOneDriveInfo oneDrive, HXCloudBoxInfo box,
    HXCloudEvernoteInfo evernote) {
  std::lock_guard lock(mutex_);
  dropbox_ = std::move(dropbox);
  googleDrive_ = std::move(googleDrive);
  oneDrive_ = std::move(oneDrive);
  box_ = std::move(box);
  evernote_ = std::move(evernote);
}

bool HXCloudAuthManager::isSetUp() const {
  std::lock_guard lock(mutex_);
  return dropbox_.has_value();
}

std::optional<HXCloudDropboxInfo> HXCloudAuthManager::dropboxInfo() const {
  std::lock_guard lock(mutex_);
  return dropbox_;
}
std::optional<HXCloudGoogleDriveInfo> HXCloudAuthManager::googleDriveInfo() const {
  std::lock_guard lock(mutex_);
  return googleDrive_;
}
std::optional<HXCloudOneDriveInfo> HXCloudAuthManager::oneDriveInfo() const {
  std::lock_guard lock(mutex_);
  return oneDrive_;
}
std::optional<HXCloudBoxInfo> HXCloudAuthManager::boxInfo() const {
  std::lock_guard lock(mutex_);
  return box_;
}
std::optional<HXCloudEvernoteInfo> HXCloudAuthManager::evernoteInfo() const {
  std::lock_guard lock(mutex_);
  return evernote_;
}

bool HXCloudAuthManager::handleDropboxRedirectWithUrl(const URL& url) {
  auto dropbox = dropboxInfo();
  if (!dropbox || dropbox->appKey().empty() || lower(url.scheme()) != "db-" + lower(dropbox->appKey())) return false;
  std::string answer = url.fragment().value_or(url.query().value_or(""));
  PlistDictionary info{{"accountType", kHXCloudAccountTypeDropbox}};
  if (url.path().find("cancel") != std::string::npos || parameter(answer, "error") == "access_denied") {
    info["cancelled"] = true;
  } else if (auto error = parameter(answer, "error")) {
    info["error"] = "authentication";
    info["errorDescription"] = parameter(answer, "error_description").value_or(*error);
  } else if (parameter(answer, "access_token")) {
    SK_LOG_WARN("Dropbox sign-in returned a token, but the Dropbox service is not part of this build");
    info["error"] = "authentication";
    info["errorDescription"] = "Dropbox sign-in cannot be completed: the Dropbox service is not available.";
  } else {
    info["error"] = "authentication";
    info["errorDescription"] = "The Dropbox sign-in answer could not be read.";
  }
  postOnMain(std::move(info));
  return true;
}
