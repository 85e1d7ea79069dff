// Skanvo/core/NSString+SVCoreDataAdditions.h — finding an older-store object by its
// hexadecimal identity.
#pragma once

#include <string>

#include "platform/coredata/NSManagedObjectContext.h"

namespace NSString_SVCoreDataAdditions {

// The object of `context` whose hexID is `hex`; nullptr when the text names no object of the
// context's store (not a URI of that store, an unknown entity, or an object no longer stored).
NSManagedObjectPtr hexToObjectWithContext(const std::string& hex, NSManagedObjectContext& context);

}  // namespace NSString_SVCoreDataAdditions
