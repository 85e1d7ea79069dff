// platform/coredata/NSManagedObject.h — one object read from the store: its attribute values and
// its relationships, reached through the context that fetched it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/coredata/NSManagedObjectID.h"
#include "platform/coredata/NSManagedObjectModel.h"

class NSManagedObject;
class NSManagedObjectContext;
using NSManagedObjectPtr = std::shared_ptr<NSManagedObject>;

// Objects are made by their context only (one object per stored row and context while it is
// in use). An entity's objects are of the class registered under the entity's class name, else
// NSManagedObject. The object refers to its context weakly: once the context is gone, values
// still read but relationships fail.
class NSManagedObject {
 public:
  using Factory = std::function<NSManagedObjectPtr()>;

  NSManagedObject() = default;
  virtual ~NSManagedObject() = default;
  NSManagedObject(const NSManagedObject&) = delete;
  NSManagedObject& operator=(const NSManagedObject&) = delete;

  // Registers the class made for entities whose class name is `className`. Thread-safe.
  static void registerSubclass(const std::string& className, Factory factory);
  // An object of the class registered for `className`, else a plain NSManagedObject.
  static NSManagedObjectPtr makeObjectOfClass(const std::string& className);

  const NSEntityDescription& entity() const { return *entity_; }
  const NSManagedObjectID& objectID() const { return objectID_; }
  std::shared_ptr<NSManagedObjectContext> managedObjectContext() const { return context_.lock(); }

  // The attribute's value as read (null for a missing value or a key that is no attribute).
  const PlistValue& valueForKey(const std::string& key) const;
  // The object at the end of a to-one relationship; nullptr when the link is empty or points to
  // no stored object. Fails with NSCoreDataError for a key that is no to-one relationship, when
  // the context is gone, or when reading fails.
  Result<NSManagedObjectPtr> objectForKey(const std::string& relationship) const;
  // The objects of a to-many relationship, in primary-key order. Fails as objectForKey.
  Result<std::vector<NSManagedObjectPtr>> objectsForKey(const std::string& relationship) const;
  // True once the object was given to its context's deleteObject (until a rollback).
  bool isDeleted() const;

 private:
  friend class NSManagedObjectContext;
  void setUp(std::shared_ptr<const NSManagedObjectModel> model, const NSEntityDescription& entity,
             NSManagedObjectID objectID, PlistDictionary values, std::weak_ptr<NSManagedObjectContext> context);

  std::shared_ptr<const NSManagedObjectModel> model_;  // keeps entity_ alive
  const NSEntityDescription* entity_ = nullptr;
  NSManagedObjectID objectID_;
  PlistDictionary values_;
  std::weak_ptr<NSManagedObjectContext> context_;
};
