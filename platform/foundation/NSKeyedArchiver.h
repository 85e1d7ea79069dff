// platform/foundation/NSKeyedArchiver.h — archiving of objects as JSON in place of keyed
// archiving: {"$class": class name, field: value, ...}.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

// An archivable object. A class names itself, writes its fields into a dictionary, and registers a
// factory that makes an instance back from such a dictionary (initWithCoder).
class NSCoding {
 public:
  // Makes an object from its fields; returns nullptr when the fields are unusable.
  using Factory = std::function<std::shared_ptr<NSCoding>(const PlistDictionary&)>;

  virtual ~NSCoding() = default;
  // The name the class is registered under.
  virtual std::string className() const = 0;
  // Writes the object's fields into `coder` (keys other than "$class").
  virtual void encodeWithCoder(PlistDictionary& coder) const = 0;

  // Registers (or replaces) the factory for `className`. Thread-safe.
  static void registerClass(const std::string& className, Factory factory);
  static bool isClassRegistered(const std::string& className);
};

class NSKeyedArchiver {
 public:
  // The JSON bytes of {"$class": object.className(), fields...}.
  static PlistData archivedDataWithRootObject(const NSCoding& object);
};

class NSKeyedUnarchiver {
 public:
  // The object archived in `data`. Fails (NSCocoaErrorDomain, NSFileReadCorruptFileError) for
  // bytes that are not a JSON object with a "$class" text, for a class that is not registered,
  // and when the class's factory refuses the fields.
  static Result<std::shared_ptr<NSCoding>> unarchiveObjectWithData(const PlistData& data);
};
