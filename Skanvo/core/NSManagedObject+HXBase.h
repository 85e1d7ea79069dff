// Skanvo/core/NSManagedObject+HXBase.h — the hexadecimal identity by which a list entry names an
// object of the older store.
#pragma once

#include <string>

#include "platform/coredata/NSManagedObject.h"

namespace NSManagedObject_HXBase {

// The object's URI ("x-coredata://<store UUID>/<Entity>/p<pk>") as ASCII, two lower-case
// hexadecimal digits per byte.
std::string hexID(const NSManagedObject& object);

}  // namespace NSManagedObject_HXBase
