// HXCloud/core/HXCloudAccountInfoDelegate.h — what the account settings screen tells the screen
// that opened it. Called on the main queue.
#pragma once

#include "HXCloud/core/HXCloudAccount.h"

class HXCloudAccountInfoDelegate {
 public:
  virtual ~HXCloudAccountInfoDelegate() = default;
  virtual void didSaveCloudAccount(const HXCloudAccountPtr& /*account*/) {}
  virtual void didUpdateCloudAccount(const HXCloudAccountPtr& /*account*/) {}
  // The account has already been removed from the saved accounts.
  virtual void didUnlinkAccount(const HXCloudAccountPtr& /*account*/) {}
};
