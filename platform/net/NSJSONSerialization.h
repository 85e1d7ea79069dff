// platform/net/NSJSONSerialization.h — JSON bodies to and from property-list values.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

class NSJSONSerialization {
 public:
  // Parses `data` (UTF-8 JSON) into a value; objects become dictionaries. The top level must be
  // an object or an array unless `allowFragments`. Fails with NSCocoaErrorDomain code 3840
  // (NSPropertyListReadCorruptError) for empty data, malformed JSON or a disallowed fragment.
  static Result<PlistValue> JSONObjectWithData(const PlistData& data, bool allowFragments = false);

  // Writes `object` as compact UTF-8 JSON. Fails with NSCocoaErrorDomain code 3840 for values JSON
  // cannot carry (data, dates, URLs, non-finite numbers).
  static Result<PlistData> dataWithJSONObject(const PlistValue& object);
};
