#include "HXCloud/core/HXCloudKeychain.h"

#include "platform/security/SKKeychain.h"

namespace {

// Items of different services must not collide for one e-mail, so the service is part of the
// item's identity (its server) as well as its "type" attribute.
SKInternetPasswordKey itemKey(HXCloudService service, const std::string& accountName) {
  return SKInternetPasswordKey{"hxcloud-service-" + std::to_string(rawValue(service)), accountName, "", 0, ""};
}

// The attribute dictionary the keychain answers a query with (its own attribute keys).
PlistDictionary attributesOf(const SKInternetPasswordItem& item) {
  PlistDictionary attributes = item.attributes;
  attributes["class"] = "inet";
  attributes["acct"] = item.key.account;
  attributes["srvr"] = item.key.server;
  return attributes;
}

}  // namespace

HXCloudKeychain& HXCloudKeychain::sharedInstance() {
  static HXCloudKeychain shared(SKKeychain::sharedKeychain());
  return shared;
}

bool HXCloudKeychain::setCloudAccount(const HXCloudAccount& account) {
  SKInternetPasswordItem item;
  item.key = itemKey(account.cloudService(), account.email());
  item.attributes["type"] = rawValue(account.cloudService());
  auto added = keychain_.addInternetPassword(item);
  return added.ok() || added.error().code == errSecDuplicateItem;
}

std::vector<HXCloudAccountPtr> HXCloudKeychain::getCloudAccounts(HXCloudService cloudService,
                                                                 const std::optional<std::string>& accountName) {
  std::vector<HXCloudAccountPtr> accounts;
  if (accountName) {
    auto item = keychain_.internetPassword(itemKey(cloudService, *accountName));
    if (!item.ok() || !item.value()) return accounts;
    if (auto account = HXCloudAccount::initWithDictionary(attributesOf(**item))) accounts.push_back(account);
    return accounts;
  }
  auto items = keychain_.allInternetPasswordItems();
  if (!items.ok()) return accounts;
  for (const auto& item : *items) {
    auto type = item.attributes.find("type");
    if (type == item.attributes.end() || type->second.asInteger() != rawValue(cloudService) ||
        item.key.server != itemKey(cloudService, "").server)
      continue;
    if (auto account = HXCloudAccount::initWithDictionary(attributesOf(item))) accounts.push_back(account);
  }
  return accounts;
}
