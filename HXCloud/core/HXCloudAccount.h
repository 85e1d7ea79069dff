// HXCloud/core/HXCloudAccount.h — one linked cloud account.
#pragma once

#include <memory>
#include <string>

// The account types the cloud framework knows, as stored in accounts and upload statuses.
inline constexpr const char* kHXCloudAccountTypeGoogleDrive = "google_drive";
inline constexpr const char* kHXCloudAccountTypeDropbox = "dropbox";
inline constexpr const char* kHXCloudAccountTypeOneDrive = "one_drive";
inline constexpr const char* kHXCloudAccountTypeOneNote = "one_note";
inline constexpr const char* kHXCloudAccountTypeBox = "box";
inline constexpr const char* kHXCloudAccountTypeEvernote = "evernote";
inline constexpr const char* kHXCloudAccountTypeWebDav = "web_dav";

class HXCloudAccount;
using HXCloudAccountPtr = std::shared_ptr<HXCloudAccount>;

class HXCloudAccount {
 public:
  HXCloudAccount() = default;
  // An account with its e-mail address (also the "accountId" of its upload statuses) and type.
  HXCloudAccount(std::string email, std::string accountType)
      : email_(std::move(email)), accountType_(std::move(accountType)) {}
  virtual ~HXCloudAccount() = default;

  const std::string& email() const { return email_; }
  void setEmail(std::string email) { email_ = std::move(email); }
  // One of the kHXCloudAccountType… texts.
  const std::string& accountType() const { return accountType_; }
  void setAccountType(std::string type) { accountType_ = std::move(type); }

 private:
  std::string email_;
  std::string accountType_;
};
