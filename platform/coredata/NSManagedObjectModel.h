// platform/coredata/NSManagedObjectModel.h — the description of a store's entities: their
// attributes and relationships, read from a model file that ships with the app.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"

inline constexpr const char* kNSCoreDataErrorDomain = "NSCocoaErrorDomain";
// Core Data error codes (values as the platform numbers them).
enum : long {
  NSManagedObjectReferentialIntegrityError = 133000,  // an object that is not in the store
  NSPersistentStoreInvalidTypeError = 134000,         // unknown store type / unusable model
  NSPersistentStoreIncompatibleSchemaError = 134020,  // the store's tables do not match the model
  NSPersistentStoreSaveError = 134030,
  NSCoreDataError = 134060,                           // any other failure (SQL, unknown entity or key)
  NSPersistentStoreOpenError = 134080,
};

enum class NSAttributeType { Integer, Double, Boolean, String, Date, Binary };

// What happens to the destination objects when an object is deleted.
enum class NSDeleteRule { Nullify, Cascade };

struct NSAttributeDescription {
  std::string name;
  NSAttributeType type = NSAttributeType::String;
};

struct NSRelationshipDescription {
  std::string name;
  std::string destinationEntity;
  std::string inverseName;  // every relationship has an inverse in a store model
  bool toMany = false;
  NSDeleteRule deleteRule = NSDeleteRule::Nullify;
};

struct NSEntityDescription {
  std::string name;
  std::string managedObjectClassName;  // the class made for the entity's objects (default: the name)
  std::vector<NSAttributeDescription> attributes;
  std::vector<NSRelationshipDescription> relationships;

  // The attribute / relationship called `name`, or nullptr.
  const NSAttributeDescription* attributeNamed(const std::string& name) const;
  const NSRelationshipDescription* relationshipNamed(const std::string& name) const;
};

class NSManagedObjectModel;
using NSManagedObjectModelPtr = std::shared_ptr<const NSManagedObjectModel>;

// Model file (JSON):
//   {"entities": [{"name": "Document", "className": "Document",
//                  "attributes": {"name": "string", "modified": "date", ...},
//                  "relationships": {"Pages": {"destination": "Page", "toMany": true,
//                                              "inverse": "Document", "deleteRule": "cascade"}}}]}
// Attribute types: "integer", "double", "boolean", "string", "date", "binary". The delete rule
// is "nullify" unless given. Names must be identifiers (letters, digits and "_", not starting
// with a digit), since the store's table and column names are made from them.
class NSManagedObjectModel {
 public:
  // Reads the model file at `path` (a "momd" resource of the app). Fails with
  // NSPersistentStoreInvalidTypeError naming the fault: unreadable file, not JSON, bad names,
  // unknown types, duplicate entities, relationships whose destination or inverse is missing or
  // whose inverse does not point back.
  static Result<NSManagedObjectModelPtr> modelWithContentsOfFile(const std::filesystem::path& path);
  // The same for a parsed model value.
  static Result<NSManagedObjectModelPtr> modelWithValue(const PlistValue& value);

  const std::vector<NSEntityDescription>& entities() const { return entities_; }
  // The entity called `name`, or nullptr: every entity name that reaches SQL is looked up here.
  const NSEntityDescription* entityNamed(const std::string& name) const;

 private:
  std::vector<NSEntityDescription> entities_;
};
