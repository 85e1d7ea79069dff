// HXCloud/core/HXCloudUserDefaults.h — the linked accounts, saved in the app's standard user
// defaults under "hxcloudaccounts": one dictionary from each account's key() to its toDict().
//
// The only code that reads or writes that value. Every load builds new account objects. Entries
// that do not read as accounts are left out of every list and kept as they are: a save or
// remove rewrites the dictionary with them untouched.
//
// Shared by every run of the program in one app home: a save, error update or remove changes only
// its own entry, applied under the defaults file's lock to the dictionary as stored at that moment
// (NSUserDefaults::updateObjectForKey), so a run never puts back another run's account as it was
// when it started. Within the process one lock (kept here) orders those changes. Nothing about an
// account (e-mail, user id) is logged.
#pragma once

#include <optional>
#include <vector>

#include "HXCloud/core/HXCloudAccount.h"

inline constexpr const char* kHXCloudAccountsDefaultsKey = "hxcloudaccounts";

class HXCloudUserDefaults {
 public:
  // The saved accounts of the listed services (a saved WebDAV entry is always included), sorted
  // stably by service raw value, then e-mail by Unicode scalar values (no case folding); nullopt
  // when nothing or no dictionary is stored.
  static std::optional<std::vector<HXCloudAccountPtr>> loadAccounts(const std::vector<HXCloudService>& cloudServices);
  // Every saved account in that order; with `autoUploadEnabled` only those with automatic upload
  // on. Empty when nothing is saved.
  static std::vector<HXCloudAccountPtr> loadAllAccounts(bool autoUploadEnabled);
  // True when a saved account has automatic upload on.
  static bool hasAccountsWithAutoUpload();
  // Stores the account's dictionary (its own form for a WebDAV account) under its key, replacing
  // an entry with that key. A stored value that is not a dictionary is replaced by a new one.
  static void saveCloudAccount(const HXCloudAccount& account);
  // Sets the saved entry's error to the account's (removes it when the account has none), only
  // while an entry with the account's key is still saved: work that began before the account was
  // removed never brings it back, and what the user changed in the entry meanwhile stays. False
  // when there was none.
  static bool updateCloudAccountError(const HXCloudAccount& account);
  // Deletes the entry with the account's key; nothing (and no write) when there is none or when
  // `account` is null.
  static void removeCloudAccount(const HXCloudAccount* account);
};
