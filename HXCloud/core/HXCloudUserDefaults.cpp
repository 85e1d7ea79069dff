#include "HXCloud/core/HXCloudUserDefaults.h"

#include <algorithm>
#include <mutex>

#include "HXCloud/core/HXCloudWebDAVAccount.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

// Guards every read-modify-write of "hxcloudaccounts" in this process.
std::mutex& accountsMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::optional<std::vector<HXCloudAccountPtr>> HXCloudUserDefaults::loadAccounts(
    const std::vector<HXCloudService>& cloudServices) {
  std::optional<PlistDictionary> stored;
  {
    std::lock_guard lock(accountsMutex());
    stored = NSUserDefaults::standardUserDefaults()->dictionaryForKey(kHXCloudAccountsDefaultsKey);
  }
  if (!stored) return std::nullopt;
  std::vector<HXCloudAccountPtr> accounts;
  for (const auto& [key, value] : *stored) {
    const PlistDictionary* entry = value.asDictionary();
    if (!entry) continue;
    auto raw = entry->find(kHXCloudAccountKeyServiceRawValue);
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
    if (a->cloudService() != b->cloudService()) return rawValue(a->cloudService()) < rawValue(b->cloudService());
    // UTF-8 byte order is Unicode scalar order.
    return a->email() < b->email();
  });
  return accounts;
}

std::vector<HXCloudAccountPtr> HXCloudUserDefaults::loadAllAccounts(bool autoUploadEnabled) {
  auto accounts = loadAccounts({kHXCloudAllServices.begin(), kHXCloudAllServices.end()});
  if (!accounts) return {};
  if (autoUploadEnabled)
    std::erase_if(*accounts, [](const HXCloudAccountPtr& account) { return !account->shouldAutoUpload(); });
  return *accounts;
}

bool HXCloudUserDefaults::hasAccountsWithAutoUpload() { return !loadAllAccounts(true).empty(); }

void HXCloudUserDefaults::saveCloudAccount(const HXCloudAccount& account) {
  std::lock_guard lock(accountsMutex());
  auto defaults = NSUserDefaults::standardUserDefaults();
  PlistDictionary stored = defaults->dictionaryForKey(kHXCloudAccountsDefaultsKey).value_or(PlistDictionary{});
  stored[account.key()] = account.toDict();
  defaults->setObjectForKey(stored, kHXCloudAccountsDefaultsKey);
}

bool HXCloudUserDefaults::updateCloudAccountError(const HXCloudAccount& account) {
  std::lock_guard lock(accountsMutex());
  auto defaults = NSUserDefaults::standardUserDefaults();
  auto stored = defaults->dictionaryForKey(kHXCloudAccountsDefaultsKey);
  if (!stored || !stored->count(account.key())) return false;
  PlistValue& entry = (*stored)[account.key()];
  PlistDictionary updated = entry.asDictionary() ? *entry.asDictionary() : account.toDict();
  PlistDictionary given = account.toDict();
  if (auto error = given.find(kHXCloudAccountKeyError); error != given.end()) updated[kHXCloudAccountKeyError] = error->second;
  else updated.erase(kHXCloudAccountKeyError);
  entry = updated;
  defaults->setObjectForKey(*stored, kHXCloudAccountsDefaultsKey);
  return true;
}

void HXCloudUserDefaults::removeCloudAccount(const HXCloudAccount* account) {
  if (!account) return;
  std::lock_guard lock(accountsMutex());
  auto defaults = NSUserDefaults::standardUserDefaults();
  auto stored = defaults->dictionaryForKey(kHXCloudAccountsDefaultsKey);
  if (!stored || stored->erase(account->key()) == 0) return;
  defaults->setObjectForKey(*stored, kHXCloudAccountsDefaultsKey);
}
