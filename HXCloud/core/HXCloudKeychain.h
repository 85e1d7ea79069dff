// HXCloud/core/HXCloudKeychain.h — cloud accounts as keychain items: a thin layer over the
// platform keychain's internet-password items (SKKeychain).
//
// An item carries only the service (its raw value, attribute "type") and the account's e-mail
// (the item's account); no password and none of the account's other properties. Reading items
// back goes through the account dictionary reader, which the items' own attributes do not satisfy,
// so they read back as no account: the framework keeps accounts in HXCloudUserDefaults and this
// store is interface only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudAccount.h"

class SKKeychain;

class HXCloudKeychain {
 public:
  // The shared store over the app's keychain.
  static HXCloudKeychain& sharedInstance();
  // A store over `keychain` (tests).
  explicit HXCloudKeychain(SKKeychain& keychain) : keychain_(keychain) {}

  // Adds the account's item; true when an item for this service and e-mail exists afterwards
  // (added now or already there), false when the keychain failed.
  bool setCloudAccount(const HXCloudAccount& account);
  // The accounts read from the service's items (only the one named `accountName` when given), in
  // the keychain's order; empty on any failure or when no item reads as an account.
  std::vector<HXCloudAccountPtr> getCloudAccounts(HXCloudService cloudService,
                                                  const std::optional<std::string>& accountName);

 private:
  SKKeychain& keychain_;
};
