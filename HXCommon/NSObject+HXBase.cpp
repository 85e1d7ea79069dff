#include "HXCommon/NSObject+HXBase.h"

namespace NSObject_HXBase {

namespace {
// The one private key under which the per-object dictionary hangs; keys below it are the caller's.
constexpr const char* kDictionaryKey = "HXBaseAssociativeObjects.";
}  // namespace

void setAssociativeObjectForKey(NSObject& object, std::any value, const std::string& key) {
  if (!value.has_value() || key.empty()) return;
  object.setAssociatedObject(kDictionaryKey + key, std::move(value));
}

std::any associativeObjectForKey(const NSObject& object, const std::string& key) {
  return object.associatedObject(kDictionaryKey + key);
}

}  // namespace NSObject_HXBase
