/*
 * Reverses hexID step by step: the text becomes bytes, the bytes a URI, the URI an object ID of
 * the context's coordinator, and the ID an object. A failure at any step gives nullptr, and a
 * failed final lookup is also logged.
 */
#include "Skanvo/core/NSString+SVCoreDataAdditions.h"

#include "Skanvo/core/NSData+HXBase.h"
#include "platform/base/Log.h"

namespace NSString_SVCoreDataAdditions {

NSManagedObjectPtr hexToObjectWithContext(const std::string& hex, NSManagedObjectContext& context) {
  const auto& coordinator = context.persistentStoreCoordinator();
  if (!coordinator) return nullptr;
  PlistData bytes = NSData_HXBase::dataWithHexString(hex);
  auto uri = URL::URLWithString(std::string(bytes.begin(), bytes.end()));
  if (!uri) return nullptr;
  auto objectID = coordinator->managedObjectIDForURIRepresentation(*uri);
  if (!objectID) return nullptr;
  auto object = context.existingObjectWithID(*objectID);
  if (!object) {
    SK_LOG_INFO("older document not found: {}", object.error().message);
    return nullptr;
  }
  return *object;
}

}  // namespace NSString_SVCoreDataAdditions
