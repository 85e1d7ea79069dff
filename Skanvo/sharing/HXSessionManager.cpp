/*
 * Builds the session object that fits an account's service type and attaches a small dictionary by
 * which the same account can be found again. sessionFromKeychainLookup only obtains an item and
 * hands it to sessionFromKeychainItem, so both entry points share one set of type rules.
 */
#include "Skanvo/sharing/HXSessionManager.h"

#include "Skanvo/core/NSString+HXBase.h"
#include "Skanvo/sharing/HXFileManagerSession.h"
#include "Skanvo/sharing/HXWebDavSession.h"

HXSessionManager& HXSessionManager::sharedManager() {
  static HXSessionManager shared;
  return shared;
}

HXSessionPtr HXSessionManager::sessionFromKeychainItem(const HXInternetPasswordKeychainItemPtr& item) const {
  if (!item) return nullptr;
  // An item with no type counts as local files and is not refused.
  const int type = item->type().value_or(HXServiceTypeLocalFiles);
  const std::optional<std::string> account = item->accountName();
  HXSessionPtr session;
  if (type == HXServiceTypeWebDAV || type == HXServiceTypeWebDAVNoCertificateCheck) {
    auto url = item->url();
    // Only the URL is essential for WebDAV: a missing path, account name or password becomes an
    // empty string below.
    if (!url) return nullptr;
    session = std::make_shared<HXWebDavSession>(*url, NSString_HXBase::urlencodePath(item->path().value_or("")),
                                                item->port(), account.value_or(""), item->password().value_or(""),
                                                type == HXServiceTypeWebDAV, false);
  } else if (type == HXServiceTypeLocalFiles) {
    session = std::make_shared<HXFileManagerSession>();
  } else {
    return nullptr;
  }
  PlistDictionary lookup{{kHXServiceTypeKey, std::to_string(type)}};
  if (account) lookup[kHXAccountNameKey] = *account;
  // The local files have no stored item and so no name of their own.
  else if (type == HXServiceTypeLocalFiles) lookup[kHXAccountNameKey] = "";
  session->setKeychainLookup(std::move(lookup));
  return session;
}

HXSessionPtr HXSessionManager::sessionFromKeychainLookup(const PlistDictionary& lookup) const {
  const std::string typeText = HXAttributeText(lookup, kHXServiceTypeKey);
  // The type is compared as text because the dictionary holds what std::to_string wrote above.
  if (typeText == "0") return sessionFromKeychainItem(std::make_shared<HXInternetPasswordKeychainItem>("", 0));
  return sessionFromKeychainItem(HXInternetPasswordKeychainItem::findItemForLookup(lookup));
}
