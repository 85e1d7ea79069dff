/*
 * Turns an object's URI into hexadecimal text, the form that hexToObjectWithContext reads back
 * into an object.
 */
#include "Skanvo/core/NSManagedObject+HXBase.h"

#include "Skanvo/core/NSData+HXBase.h"

namespace NSManagedObject_HXBase {

std::string hexID(const NSManagedObject& object) {
  std::string uri = object.objectID().URIString();
  return NSData_HXBase::hexString2(PlistData(uri.begin(), uri.end()));
}

}  // namespace NSManagedObject_HXBase
