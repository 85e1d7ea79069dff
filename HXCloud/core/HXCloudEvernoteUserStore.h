// HXCloud/core/HXCloudEvernoteUserStore.h — asks Evernote's user service who a token belongs to:
// UserStore.getUser over Thrift's binary protocol, carried by an HTTP POST.
#pragma once

#include <optional>
#include <string>

#include "HXCloud/core/HXCloudOAuth2.h"

struct HXCloudEvernoteUser {
  std::optional<int> id;
  std::string username;
  std::string email;
  std::string name;
};

// The user of `authenticationToken` from the user service at `userStoreURL`. A refusal of the
// service carries its error number in the failure's serviceCode (HXCloudOAuth2Failure::of); a
// transport failure its HTTP status. Blocks the calling thread for at most `timeoutSeconds`.
Result<HXCloudEvernoteUser> HXCloudEvernoteGetUser(const URL& userStoreURL, const std::string& authenticationToken,
                                                   double timeoutSeconds);
