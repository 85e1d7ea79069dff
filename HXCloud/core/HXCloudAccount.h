// HXCloud/core/HXCloudAccount.h — one linked cloud account, and its dictionary form (the form
// the saved accounts keep and the sign-in notification carries).
//
// The account dictionary ("userid", "accountname", "displayname", "cloudservicerawvalue",
// "onlyuploadonwifi", "shouldAutoUpload" (camel case, as stored), "defaultuploadfolderinfo",
// "error"); the keys are the kHXCloudAccountKey… constants below.
//
// An account is a plain record shared by reference (HXCloudAccountPtr) and has no lock: whoever
// changes one that other threads read copies it first (HXCloudUserDefaults hands out fresh
// objects at every load).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "HXCloud/core/HXCloudError.h"
#include "HXCloud/core/HXCloudService.h"
#include "platform/base/PlistValue.h"
#include "platform/graphics/UIImage.h"

// The account types the cloud framework knows, as stored in accounts and upload statuses.
inline constexpr const char* kHXCloudAccountTypeGoogleDrive = "google_drive";
inline constexpr const char* kHXCloudAccountTypeDropbox = "dropbox";
inline constexpr const char* kHXCloudAccountTypeOneDrive = "one_drive";
inline constexpr const char* kHXCloudAccountTypeOneNote = "one_note";
inline constexpr const char* kHXCloudAccountTypeBox = "box";
inline constexpr const char* kHXCloudAccountTypeEvernote = "evernote";
inline constexpr const char* kHXCloudAccountTypeWebDav = "web_dav";

// Keys of the account dictionary.
inline constexpr const char* kHXCloudAccountKeyUserId = "userid";
inline constexpr const char* kHXCloudAccountKeyAccountName = "accountname";
inline constexpr const char* kHXCloudAccountKeyDisplayName = "displayname";
inline constexpr const char* kHXCloudAccountKeyServiceRawValue = "cloudservicerawvalue";
inline constexpr const char* kHXCloudAccountKeyOnlyWifi = "onlyuploadonwifi";
inline constexpr const char* kHXCloudAccountKeyShouldAutoUpload = "shouldAutoUpload";
inline constexpr const char* kHXCloudAccountKeyUploadFolderInfo = "defaultuploadfolderinfo";
inline constexpr const char* kHXCloudAccountKeyError = "error";

// Keys of the upload-folder info dictionary (all strings): the service's folder identifier, its
// listed name, and "/"-joined names from below the root down to it ("" for the root).
inline constexpr const char* kHXUploadFolderId = "uploadFolderId";
inline constexpr const char* kHXUploadFolderName = "uploadFolderName";
inline constexpr const char* kHXUploadFolderPath = "uploadFolderPath";

// The per-account settings file kept on the service: the upload-folder info dictionary as compact
// UTF-8 JSON. Where each service keeps it: Dropbox "/.skanvosettings" at the root of the storage;
// Box a file of that name in the root folder; Google Drive a file of that name whose parent is the
// root and that is not trashed; OneDrive the item of that name at the drive's root; Evernote a
// note titled ".skanvosettings" in the default notebook with the JSON as its first attachment;
// OneNote and WebDAV keep none.
inline constexpr const char* kHXCloudSettingsFileName = ".skanvosettings";
inline constexpr const char* kHXCloudSettingsFileMimeType = "application/json";

class HXCloudSession;
using HXCloudSessionPtr = std::shared_ptr<HXCloudSession>;

class HXCloudAccount;
using HXCloudAccountPtr = std::shared_ptr<HXCloudAccount>;

class HXCloudAccount : public std::enable_shared_from_this<HXCloudAccount> {
 public:
  // init(userId:email:cloudService:): displayName is the e-mail; automatic upload off, Wi-Fi
  // only on, no upload folder, no error.
  HXCloudAccount(std::string userId, std::string email, HXCloudService cloudService);
  virtual ~HXCloudAccount() = default;

  // init(dictionary:): the account the dictionary describes; nullptr when "userid" or
  // "accountname" is missing or not a string, or "cloudservicerawvalue" is not an integer 0–6.
  // Optional entries of the wrong kind take their defaults; an unknown error code is dropped.
  static HXCloudAccountPtr initWithDictionary(const PlistDictionary& dictionary);
  // init(email:serviceType:): a copy of the first saved account (HXCloudUserDefaults' order) of
  // that account type whose e-mail equals `email` exactly; nullptr when none. Always a plain
  // HXCloudAccount, also for a saved WebDAV account.
  static HXCloudAccountPtr initWithEmailServiceType(const std::string& email, const std::string& serviceType);

  const std::string& userId() const { return userId_; }
  void setUserId(std::string userId) { userId_ = std::move(userId); }
  // The login name or e-mail; also the "accountId" of upload statuses.
  const std::string& email() const { return email_; }
  void setEmail(std::string email) { email_ = std::move(email); }
  const std::string& displayName() const { return displayName_; }
  void setDisplayName(std::string name) { displayName_ = std::move(name); }
  HXCloudService cloudService() const { return cloudService_; }
  bool shouldAutoUpload() const { return shouldAutoUpload_; }
  void setShouldAutoUpload(bool on) { shouldAutoUpload_ = on; }
  bool onlyWifiUpload() const { return onlyWifiUpload_; }
  void setOnlyWifiUpload(bool on) { onlyWifiUpload_ = on; }
  // The upload-folder info dictionary; nullopt when no upload folder is chosen.
  const std::optional<PlistDictionary>& uploadFolderInfo() const { return uploadFolderInfo_; }
  void setUploadFolderInfo(std::optional<PlistDictionary> info) { uploadFolderInfo_ = std::move(info); }
  // The last account-level error; nullptr when none.
  const HXCloudErrorPtr& error() const { return error_; }
  void setError(HXCloudErrorPtr error) { error_ = std::move(error); }

  // The service's key prefix followed by userId ("HX_Dropbox_" + user id): the entry key in the
  // saved accounts and the keychain name of a Google Drive authorization.
  std::string key() const;
  // The service's account type text ("google_drive" …).
  std::string accountType() const;
  // A new session of the account's service (the registered session maker, HXCloudSessionFactory)
  // with this account; nullptr when the service has no session, none can be made for the
  // account, and always for WebDAV. Every call makes a new session owned by the caller.
  virtual HXCloudSessionPtr sessionForAccount();
  // The service's icon from the framework's resource bundle; nullptr when it is missing.
  UIImagePtr accountIcon() const;
  // The account dictionary: the six base keys, "defaultuploadfolderinfo" only with a folder,
  // "error" only with an error.
  virtual PlistDictionary toDict() const;

  // A new plain account with every stored property copied (the error object is shared).
  HXCloudAccountPtr copyAccount() const;

 protected:
  // Reads the base keys into `account`; false when a required one is missing or wrong.
  static bool readBaseDictionary(const PlistDictionary& dictionary, HXCloudAccount& account);

 private:
  std::string userId_;
  std::string email_;
  std::string displayName_;
  HXCloudService cloudService_;
  bool shouldAutoUpload_ = false;
  bool onlyWifiUpload_ = true;
  std::optional<PlistDictionary> uploadFolderInfo_;
  HXCloudErrorPtr error_;
};
