// HXCommon/NSObject+HXBase.h — extra values any object can carry, kept in a per-object
// dictionary created on first store.
#pragma once

#include <any>
#include <string>

#include "platform/foundation/NSObject.h"

namespace NSObject_HXBase {

// Stores `value` under `key` in the object's dictionary. An empty value or key is not stored.
void setAssociativeObjectForKey(NSObject& object, std::any value, const std::string& key);
// The value stored under `key`, or an empty value when the object has none.
std::any associativeObjectForKey(const NSObject& object, const std::string& key);

}  // namespace NSObject_HXBase
