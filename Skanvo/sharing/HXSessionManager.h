// Skanvo/sharing/HXSessionManager.h — turns a remote account into a new session for one use:
// types 3 and 7 a WebDAV session (certificate checked for 3, not for 7), type 0 the local files;
// any other type, or an account whose keychain item is gone, none (nullptr). Keeps no state.
// Main queue only.
#pragma once

#include "Skanvo/sharing/HXInternetPasswordKeychainItem.h"
#include "Skanvo/sharing/HXSession.h"

class HXSessionManager {
 public:
  static HXSessionManager& sharedManager();

  // A session for `item`'s account, given the account's lookup; nullptr for other types.
  HXSessionPtr sessionFromKeychainItem(const HXInternetPasswordKeychainItemPtr& item) const;
  // A session for the account `lookup` names (type "0": the local files, which have no stored
  // item); nullptr when its item is gone.
  HXSessionPtr sessionFromKeychainLookup(const PlistDictionary& lookup) const;
};
