/*
 * Keeps the linked accounts as entries of one dictionary in the user defaults and turns them back
 * into sorted account objects. A load copies the stored dictionary under the process lock, then
 * parses, filters and sorts the copy without it. Saves, error updates and removals hold the same
 * lock and pass a callback that receives the current value and returns the one to store, so each
 * touches a single entry.
 */
#include "HXCloud/core/HXCloudUserDefaults.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "HXCloud/core/HXCloudWebDAVAccount.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

// Guards every read-modify-write of "hxcloudaccounts" in this process.
std::mutex& accountsMutex() {
  // A function-local static is built on first use, and C++ makes that first use thread-safe.
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::optional<std::vector<HXCloudAccountPtr>> HXCloudUserDefaults::loadAccounts(
    const std::vector<HXCloudService>& cloudServices) {
  std::optional<PlistDictionary> stored;
  {
    // The lock covers only the read; parsing below works on this process's own copy.
    std::lock_guard lock(accountsMutex());
    stored = NSUserDefaults::standardUserDefaults()->dictionaryForKey(kHXCloudAccountsDefaultsKey);
  }
  if (!stored) return std::nullopt;
  std::vector<HXCloudAccountPtr> accounts;
  for (const auto& [key, value] : *stored) {
    const PlistDictionary* entry = value.asDictionary();
    if (!entry) continue;
    auto raw = entry->find(kHXCloudAccountKeyServiceRawValue);
    // The kind is checked before the integer is dereferenced. WebDAV entries go to their own class
    // because the base form knows nothing of URL and port, and one that fails to read is skipped
    // rather than tried as a base account.
    if (raw != entry->end() && raw->second.kind() == PlistValue::Kind::Integer &&
        *raw->second.asInteger() == rawValue(HXCloudService::webDAV)) {
      if (auto account = HXCloudWebDAVAccount::initWithDictionary(*entry)) accounts.push_back(account);
      continue;
    }
    auto account = HXCloudAccount::initWithDictionary(*entry);
    if (account && std::find(cloudServices.begin(), cloudServices.end(), account->cloudService()) != cloudServices.end())
      accounts.push_back(account);
  }
  std::stable_sort(accounts.begin(), accounts.end(), [](const HXCloudAccountPtr& a, const HXCloudAccountPtr& b) {
    // The service decides first and the e-mail only breaks ties: service 1 with "b@x" comes before
    // service 2 with "a@x".
    if (a->cloudService() != b->cloudService()) return rawValue(a->cloudService()) < rawValue(b->cloudService());
    // UTF-8 byte order is Unicode scalar order.
    return a->email() < b->email();
  });
  return accounts;
}

std::vector<HXCloudAccountPtr> HXCloudUserDefaults::loadAllAccounts(bool autoUploadEnabled) {
  // Asking for all services leaves nullopt with one meaning, nothing usable stored, which becomes
  // an empty list here.
  auto accounts = loadAccounts({kHXCloudAllServices.begin(), kHXCloudAllServices.end()});
  if (!accounts) return {};
  if (autoUploadEnabled)
    std::erase_if(*accounts, [](const HXCloudAccountPtr& account) { return !account->shouldAutoUpload(); });
  return *accounts;
}

bool HXCloudUserDefaults::hasAccountsWithAutoUpload() { return !loadAllAccounts(true).empty(); }

void HXCloudUserDefaults::saveCloudAccount(const HXCloudAccount& account) {
  std::lock_guard lock(accountsMutex());
  // The dictionary is made before the update and captured by value, so the callback does not
  // depend on `account` staying alive.
  PlistDictionary entry = account.toDict();
  NSUserDefaults::standardUserDefaults()->updateObjectForKey(
      kHXCloudAccountsDefaultsKey, [key = account.key(), entry](const PlistValue& current) {
        PlistDictionary stored = current.asDictionary() ? *current.asDictionary() : PlistDictionary{};
        stored[key] = entry;
        return PlistValue(std::move(stored));
      });
}

bool HXCloudUserDefaults::updateCloudAccountError(const HXCloudAccount& account) {
  std::lock_guard lock(accountsMutex());
  PlistDictionary given = account.toDict();
  auto error = given.find(kHXCloudAccountKeyError);
  // Stays empty when the account has no error, which tells the callback to erase the key instead
  // of setting it.
  std::optional<PlistValue> newError;
  if (error != given.end()) newError = error->second;
  // Set by every run of the change (it may run again after this returns, so it is shared); the
  // last run before this returns is the one against the file as written.
  auto found = std::make_shared<bool>(false);
  NSUserDefaults::standardUserDefaults()->updateObjectForKey(
      kHXCloudAccountsDefaultsKey, [key = account.key(), given, newError, found](const PlistValue& current) {
        const PlistDictionary* stored = current.asDictionary();
        *found = stored && stored->count(key);
        // Handing back the current value leaves the stored accounts as they are when the key has
        // gone.
        if (!*found) return current;
        PlistDictionary accounts = *stored;
        PlistValue& entry = accounts[key];
        // Normally only the error key of the stored entry changes. An entry that is not a
        // dictionary has nothing to keep, so the whole given account takes its place.
        PlistDictionary updated = entry.asDictionary() ? *entry.asDictionary() : given;
        if (newError) updated[kHXCloudAccountKeyError] = *newError;
        else updated.erase(kHXCloudAccountKeyError);
        entry = std::move(updated);
        return PlistValue(std::move(accounts));
      });
  return *found;
}

void HXCloudUserDefaults::removeCloudAccount(const HXCloudAccount* account) {
  if (!account) return;
  std::lock_guard lock(accountsMutex());
  NSUserDefaults::standardUserDefaults()->updateObjectForKey(
      kHXCloudAccountsDefaultsKey, [key = account->key()](const PlistValue& current) {
        const PlistDictionary* stored = current.asDictionary();
        // Covers both a missing or unreadable dictionary and an unknown key.
        if (!stored || !stored->count(key)) return current;
        PlistDictionary accounts = *stored;
        accounts.erase(key);
        return PlistValue(std::move(accounts));
      });
}
