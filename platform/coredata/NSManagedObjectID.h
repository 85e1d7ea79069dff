// platform/coredata/NSManagedObjectID.h — the identity of one stored object: its store, entity
// and primary key, and the platform's URI form of it ("x-coredata://<store UUID>/<Entity>/p<pk>").
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "platform/base/URL.h"

struct NSManagedObjectID {
  std::string storeUUID;
  std::string entityName;
  std::int64_t primaryKey = 0;

  // "x-coredata://<store UUID>/<Entity>/p<pk>", exactly as the platform writes it (the UUID's
  // case kept), so identities made by earlier versions read the same.
  std::string URIString() const {
    return "x-coredata://" + storeUUID + "/" + entityName + "/p" + std::to_string(primaryKey);
  }
  URL URIRepresentation() const { return URL::URLWithString(URIString()).value_or(URL()); }

  auto operator<=>(const NSManagedObjectID&) const = default;
};
