// Skanvo/sharing/HXInternetPasswordKeychainItem.h — one remote account (a WebDAV server, or the
// app's local files) kept as one Internet-password item of the app's keychain, plus the plain
// functions that build the keychain queries, map URL schemes to keychain protocols and name the
// service types.
//
// An account is found, updated and deleted by its account name and service type together. The
// object holds the item as last read (`item`) and the changes not yet saved (`updates`); getters
// read `item` only, so a change shows through them only after save(). The password never appears
// in description() or in any log line.
//
// The items of this layer carry the attribute "layer" = "HXRemoteAccount", so the cloud
// framework's items in the same keychain (which number their services differently) are never
// taken for remote accounts. Main queue only; keychain calls are synchronous.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

// The keychain's attribute names and values, as the platform's Security interface spells them.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassInternetPassword = "inet";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrType = "type";
inline constexpr const char* kSecValueData = "v_Data";
inline constexpr const char* kSecAttrServer = "srvr";
inline constexpr const char* kSecAttrProtocol = "ptcl";
inline constexpr const char* kSecAttrLabel = "labl";
inline constexpr const char* kSecAttrPath = "path";
inline constexpr const char* kSecAttrPort = "port";
inline constexpr const char* kSecAttrProtocolHTTP = "http";
inline constexpr const char* kSecAttrProtocolHTTPS = "htps";
inline constexpr const char* kSecMatchLimit = "m_Limit";
inline constexpr const char* kSecMatchLimitOne = "m_LimitOne";
inline constexpr const char* kSecReturnData = "r_Data";
inline constexpr const char* kSecReturnAttributes = "r_Attributes";

// Service types of the remote-account layer (its own numbering, not the cloud framework's).
enum HXServiceType : int {
  HXServiceTypeLocalFiles = 0,
  HXServiceTypeDropbox = 1,
  HXServiceTypeUnused = 2,
  HXServiceTypeWebDAV = 3,  // server certificate validated
  HXServiceTypeGoogleDrive = 4,
  HXServiceTypeBox = 5,
  HXServiceTypeEvernote = 6,
  HXServiceTypeWebDAVNoCertificateCheck = 7,
  HXServiceTypeOneNote = 8,
};

// Keys of an account's lookup dictionary; each text is the key's own name.
inline constexpr const char* kHXServiceTypeKey = "kHXServiceTypeKey";
inline constexpr const char* kHXAccountNameKey = "kHXAccountNameKey";

// The layer's error domain and codes.
inline constexpr const char* kHXRemoteAccountErrorDomain = "com.halvorix.halvorix";
enum : long {
  HXRemoteAccountBadCredentialsError = 200,
  HXRemoteAccountHostUnreachableError = 202,
  HXRemoteAccountAlreadyExistsError = 204,
  HXRemoteAccountKeychainError = 205,
};

// The display name of `type` ("WebDAV", "Local Files" …, localised; "Session" for unused types).
std::string HXLocalizedNameForServiceType(int type);
// kSecAttrProtocolHTTP for exactly "http", kSecAttrProtocolHTTPS for exactly "https", nullopt
// for anything else ("HTTPS" included).
std::optional<std::string> HXKeychainProtocolForScheme(const std::string& scheme);
// "http", "https" or nullopt.
std::optional<std::string> HXSchemeForKeychainProtocol(const std::string& protocol);
// {class Internet password, account, type}.
PlistDictionary HXKeychainQueryForAccount(const std::string& accountName, int type);
// That query plus match limit one, return data and return attributes.
PlistDictionary HXKeychainLookupQueryForAccount(const std::string& accountName, int type);
// The stored item (its attributes and the password data under kSecValueData), or nullopt when
// there is none or the keychain cannot be read.
std::optional<PlistDictionary> HXKeychainItemForAccount(const std::string& accountName, int type);

class HXInternetPasswordKeychainItem;
using HXInternetPasswordKeychainItemPtr = std::shared_ptr<HXInternetPasswordKeychainItem>;

class HXInternetPasswordKeychainItem {
 public:
  // initWithAccount:ofType: — a new, unsaved account: `item` empty, `updates` holding the name
  // and the type.
  HXInternetPasswordKeychainItem(const std::string& accountName, int type);
  // initWithItem: — a saved account, as HXKeychainItemForAccount answers it.
  explicit HXInternetPasswordKeychainItem(PlistDictionary item);

  // The saved account; nullptr when either argument is missing or there is no such item.
  static HXInternetPasswordKeychainItemPtr findItemForAccountOfType(const std::optional<std::string>& accountName,
                                                                    const std::optional<int>& type);
  // The same with the lookup dictionary's two entries (the type as decimal text).
  static HXInternetPasswordKeychainItemPtr findItemForLookup(const PlistDictionary& lookup);
  // Every account of this layer in the keychain's order; empty when none or on a keychain error.
  static std::vector<HXInternetPasswordKeychainItemPtr> allItems();
  // The accounts of `type`, in order; nullopt (not an empty list) when there are none.
  static std::optional<std::vector<HXInternetPasswordKeychainItemPtr>> allItemsOfServiceType(int type);
  // deleteItem on every account, results ignored.
  static void deleteAllItems();

  // Writes the pending changes (Algorithms of save: below). Fails with 204 "Unable to save.  This
  // account already exists." when the keychain has the item (or another item with the same name
  // and type), 205 "Unable to save. (<status>)" for any other keychain failure; the object is
  // then unchanged, pending changes kept. Without pending changes it only re-reads the item.
  [[nodiscard]] Result<void> save();
  // Deletes the saved item. Fails (object unchanged) for an account never saved, and with 205
  // "Unable to delete. (<status>)" when the keychain refuses.
  [[nodiscard]] Result<void> deleteItem();
  // Re-reads the item of the pending (else stored) name and type; clears the pending changes.
  void refreshItem();

  const std::optional<PlistDictionary>& item() const { return item_; }
  const std::optional<PlistDictionary>& updates() const { return updates_; }

  std::optional<std::string> accountName() const;
  std::optional<int> type() const;
  std::optional<std::string> password() const;
  std::optional<std::string> server() const;
  std::optional<std::string> protocol() const;  // kSecAttrProtocolHTTP or kSecAttrProtocolHTTPS
  std::optional<std::string> label() const;
  std::optional<std::string> path() const;
  std::optional<int> port() const;
  // A value sets the pending change; nullopt removes it.
  void setAccountName(const std::optional<std::string>& value);
  void setType(const std::optional<int>& value);
  void setPassword(const std::optional<std::string>& value);
  void setServer(const std::optional<std::string>& value);
  void setProtocol(const std::optional<std::string>& value);
  void setLabel(const std::optional<std::string>& value);
  void setPath(const std::optional<std::string>& value);
  void setPort(const std::optional<int>& value);

  // "<scheme>://<server>" when both are set.
  std::optional<std::string> url() const;
  // {kHXServiceTypeKey: "%d", kHXAccountNameKey: the name when there is one}.
  PlistDictionary lookup() const;
  // The label when set and not empty, else the account name.
  std::optional<std::string> preferedDisplayLabel() const;
  // The service type's image name ("webdav" …), or nullopt.
  std::optional<std::string> preferedIcon() const;
  // "<account>, <server>, <path>, <type>"; never the password.
  std::string description() const;

 private:
  void setUpdate(const char* attribute, std::optional<PlistValue> value);
  std::optional<std::string> stringAttribute(const char* attribute) const;
  std::optional<int> intAttribute(const char* attribute) const;

  std::optional<PlistDictionary> item_;
  std::optional<PlistDictionary> updates_;
};
