/*
 * Converts linked accounts to and from their dictionary form, finds a saved account by e-mail and
 * type, and opens sessions for one. Reading runs through readBaseDictionary, which fills an object
 * the caller has already made, and toDict writes back under the same keys. The copies made here
 * are independent records apart from the shared error object, so changing a copy leaves the source
 * as it was.
 */
#include "HXCloud/core/HXCloudAccount.h"

#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCommon/HXCommonResources.h"

HXCloudAccount::HXCloudAccount(std::string userId, std::string email, HXCloudService cloudService)
    : userId_(std::move(userId)), email_(std::move(email)), displayName_(email_), cloudService_(cloudService) {}

// All required entries are checked before the first write, so a false return leaves `account`
// exactly as it was passed in.
bool HXCloudAccount::readBaseDictionary(const PlistDictionary& dictionary, HXCloudAccount& account) {
  // The explicit reference return type is needed: the string and dictionary pointers taken below
  // point into the stored values, and a lambda returning a copy would leave them dangling.
  auto entry = [&](const char* key) -> const PlistValue& {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? PlistValue::null() : found->second;
  };
  const std::string* userId = entry(kHXCloudAccountKeyUserId).asString();
  const std::string* email = entry(kHXCloudAccountKeyAccountName).asString();
  const PlistValue& raw = entry(kHXCloudAccountKeyServiceRawValue);
  // Only a stored integer names a service; a bool or a digit in a string does not.
  if (!userId || !email || raw.kind() != PlistValue::Kind::Integer) return false;
  auto service = cloudServiceFromRawValue(*raw.asInteger());
  if (!service) return false;
  account.userId_ = *userId;
  account.email_ = *email;
  const std::string* displayName = entry(kHXCloudAccountKeyDisplayName).asString();
  // A dictionary without a display name, or with one that is not a string, shows the account name
  // instead.
  account.displayName_ = displayName ? *displayName : *email;
  account.cloudService_ = *service;
  const PlistValue& wifi = entry(kHXCloudAccountKeyOnlyWifi);
  // Only a real bool counts: a stored integer 1 is ignored here and gives true, while the same 1
  // for automatic upload below gives false.
  account.onlyWifiUpload_ = wifi.kind() == PlistValue::Kind::Bool ? *wifi.asBool() : true;
  const PlistValue& autoUpload = entry(kHXCloudAccountKeyShouldAutoUpload);
  account.shouldAutoUpload_ = autoUpload.kind() == PlistValue::Kind::Bool ? *autoUpload.asBool() : false;
  // Absent optional entries are reset, not skipped, so an account that is filled again keeps no
  // folder or error from before.
  if (const PlistDictionary* folder = entry(kHXCloudAccountKeyUploadFolderInfo).asDictionary())
    account.uploadFolderInfo_ = *folder;
  else
    account.uploadFolderInfo_.reset();
  account.error_.reset();
  if (const std::string* code = entry(kHXCloudAccountKeyError).asString())
    if (auto parsed = HXCloudError::errorCodeFromString(*code)) account.error_ = HXCloudError::make(*parsed);
  return true;
}

HXCloudAccountPtr HXCloudAccount::initWithDictionary(const PlistDictionary& dictionary) {
  // The empty strings and the service are placeholders; readBaseDictionary overwrites them before
  // the account is returned.
  auto account = std::make_shared<HXCloudAccount>("", "", HXCloudService::googleDrive);
  if (!readBaseDictionary(dictionary, *account)) return nullptr;
  return account;
}

HXCloudAccountPtr HXCloudAccount::initWithEmailServiceType(const std::string& email, const std::string& serviceType) {
  auto service = cloudServiceFromType(serviceType);
  if (!service) return nullptr;
  auto accounts = HXCloudUserDefaults::loadAccounts({*service});
  if (!accounts) return nullptr;
  for (const auto& account : *accounts)
    if (account->email() == email) return account->copyAccount();
  return nullptr;
}

HXCloudAccountPtr HXCloudAccount::copyAccount() const {
  // The constructor sets the display name to the e-mail, so the real one has to be assigned
  // afterwards, like the other settings.
  auto copy = std::make_shared<HXCloudAccount>(userId_, email_, cloudService_);
  copy->displayName_ = displayName_;
  copy->shouldAutoUpload_ = shouldAutoUpload_;
  copy->onlyWifiUpload_ = onlyWifiUpload_;
  copy->uploadFolderInfo_ = uploadFolderInfo_;
  copy->error_ = error_;
  return copy;
}

std::string HXCloudAccount::key() const { return keyPrefixForCloudService(cloudService_) + userId_; }

std::string HXCloudAccount::accountType() const { return accountTypeForCloudService(cloudService_); }

HXCloudSessionPtr HXCloudAccount::sessionForAccount() {
  if (cloudService_ == HXCloudService::webDAV) return nullptr;
  // An account not owned by a shared_ptr, such as one on the stack, yields null here. The session
  // then gets a copy, and later changes to either object do not reach the other.
  auto self = weak_from_this().lock();
  return HXCloudSessionFactory::initCloudSession(self ? self : copyAccount());
}

UIImagePtr HXCloudAccount::accountIcon() const {
  auto bundle = HXCLOUD_BUNDLE();
  if (!bundle) return nullptr;
  return HXCommonResources::imageNamed(iconNameForCloudService(cloudService_), bundle);
}

PlistDictionary HXCloudAccount::toDict() const {
  PlistDictionary dict{
      {kHXCloudAccountKeyUserId, userId_},
      {kHXCloudAccountKeyAccountName, email_},
      {kHXCloudAccountKeyDisplayName, displayName_},
      {kHXCloudAccountKeyServiceRawValue, rawValue(cloudService_)},
      {kHXCloudAccountKeyOnlyWifi, onlyWifiUpload_},
      {kHXCloudAccountKeyShouldAutoUpload, shouldAutoUpload_},
  };
  // An unset folder or error leaves its key out altogether, which readBaseDictionary reads back as
  // none.
  if (uploadFolderInfo_) dict[kHXCloudAccountKeyUploadFolderInfo] = *uploadFolderInfo_;
  if (error_) dict[kHXCloudAccountKeyError] = error_->getErrorCode();
  return dict;
}
