/*
 * Holds the process-wide table of object classes and the read side of a managed object. The
 * context creates an object through makeObjectOfClass and fills it with setUp. Attribute reads are
 * then answered from the object's own values, while relationship and deletion queries go back to
 * the context.
 */
#include "platform/coredata/NSManagedObject.h"

#include <map>
#include <mutex>

#include "platform/coredata/NSManagedObjectContext.h"

namespace {

// Built on first use, like the map below, so registerSubclass also works from static initializers
// in other source files.
std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, NSManagedObject::Factory>& factories() {
  static std::map<std::string, NSManagedObject::Factory> map;
  return map;
}

NSError contextGone(const NSManagedObject& object) {
  return NSError(kNSCoreDataErrorDomain, NSCoreDataError,
                 "The context of " + object.objectID().URIString() + " no longer exists");
}

}  // namespace

void NSManagedObject::registerSubclass(const std::string& className, Factory factory) {
  std::lock_guard lock(registryMutex());
  // A second registration under the same name replaces the first; objects already made keep their
  // class.
  factories()[className] = std::move(factory);
}

NSManagedObjectPtr NSManagedObject::makeObjectOfClass(const std::string& className) {
  // The factory is copied out and run after the lock is released, so it may itself call
  // registerSubclass without deadlock.
  Factory factory;
  {
    std::lock_guard lock(registryMutex());
    auto it = factories().find(className);
    if (it != factories().end()) factory = it->second;
  }
  NSManagedObjectPtr object = factory ? factory() : nullptr;
  return object ? object : std::make_shared<NSManagedObject>();
}

void NSManagedObject::setUp(std::shared_ptr<const NSManagedObjectModel> model, const NSEntityDescription& entity,
                            NSManagedObjectID objectID, PlistDictionary values,
                            std::weak_ptr<NSManagedObjectContext> context) {
  model_ = std::move(model);
  // A plain pointer, so the entity must belong to the model stored above.
  entity_ = &entity;
  objectID_ = std::move(objectID);
  values_ = std::move(values);
  context_ = std::move(context);
}

const PlistValue& NSManagedObject::valueForKey(const std::string& key) const {
  // values_ also holds relationship keys, which the context reads directly; here they give null.
  if (!entity_ || !entity_->attributeNamed(key)) return PlistValue::null();
  auto it = values_.find(key);
  return it == values_.end() ? PlistValue::null() : it->second;
}

Result<NSManagedObjectPtr> NSManagedObject::objectForKey(const std::string& relationship) const {
  // The locked pointer keeps the context alive until the call returns.
  auto context = context_.lock();
  if (!context) return contextGone(*this);
  return context->objectForRelationship(*this, relationship);
}

Result<std::vector<NSManagedObjectPtr>> NSManagedObject::objectsForKey(const std::string& relationship) const {
  auto context = context_.lock();
  if (!context) return contextGone(*this);
  return context->objectsForRelationship(*this, relationship);
}

bool NSManagedObject::isDeleted() const {
  auto context = context_.lock();
  // Once the context is gone the answer is false.
  return context && context->isDeleted(objectID_);
}
