/*
 * Turns stored rows into managed objects and collects deletions until save sends them to the
 * coordinator. Fetches and relationship reads get rows from the coordinator and pass them through
 * objectForRow, which uses registry_ to hand out the same object for a row while someone holds it.
 * Objects marked in deleted_ are left out of results before they leave the store. mutex_ guards
 * both tables and is not held during coordinator reads or writes.
 */
#include "platform/coredata/NSManagedObjectContext.h"

namespace {

NSError noStore() { return NSError(kNSCoreDataErrorDomain, NSPersistentStoreOpenError, "The context has no store"); }

}  // namespace

NSManagedObjectContext::NSManagedObjectContext(NSManagedObjectContextConcurrencyType type)
    : type_(type),
      queue_(type == NSManagedObjectContextConcurrencyType::MainQueue ? DispatchQueue::main()
                                                                        : DispatchQueue::makeSerial("NSManagedObjectContext")) {}

void NSManagedObjectContext::performBlock(std::function<void()> block) { queue_->async(std::move(block)); }

void NSManagedObjectContext::performBlockAndWait(const std::function<void()>& block) {
  // Waiting on a serial queue from a block already running on it would deadlock, so the block then
  // runs in place.
  if (queue_->isCurrent()) block();
  else queue_->sync(block);
}

// Callers must have checked coordinator_. If the object is still held, it is returned with the
// values it already has and the new row's values are dropped.
NSManagedObjectPtr NSManagedObjectContext::objectForRow(const NSEntityDescription& entity, NSManagedObjectRow row) {
  NSManagedObjectID id{coordinator_->storeUUID(), entity.name, row.primaryKey};
  std::lock_guard lock(mutex_);
  if (auto existing = registry_[id].lock()) return existing;
  // A registered factory runs here with mutex_ held, so it must not call back into this context.
  NSManagedObjectPtr object = NSManagedObject::makeObjectOfClass(entity.managedObjectClassName);
  // weak_from_this needs the context to be owned by a shared_ptr; otherwise the object would see
  // its context as gone.
  object->setUp(coordinator_->managedObjectModel(), entity, id, std::move(row.values), weak_from_this());
  registry_[id] = object;
  // Drop registry entries of objects nobody holds any more, so a long-lived context stays small.
  for (auto it = registry_.begin(); it != registry_.end();) it = it->second.expired() ? registry_.erase(it) : std::next(it);
  return object;
}

std::vector<NSManagedObjectPtr> NSManagedObjectContext::objectsForRows(const NSEntityDescription& entity,
                                                                       std::vector<NSManagedObjectRow> rows) {
  std::vector<NSManagedObjectPtr> objects;
  for (auto& row : rows) {
    // Rows marked for deletion are still in the store until save, so they are filtered here.
    // isDeleted and objectForRow each take mutex_ themselves, so this loop must not hold it.
    if (isDeleted(NSManagedObjectID{coordinator_->storeUUID(), entity.name, row.primaryKey})) continue;
    objects.push_back(objectForRow(entity, std::move(row)));
  }
  return objects;
}

Result<std::vector<NSManagedObjectPtr>> NSManagedObjectContext::executeFetchRequest(const NSFetchRequest& request) {
  if (!coordinator_) return noStore();
  auto rows = coordinator_->fetchRows(request);
  if (!rows) return rows.error();
  // The entity is dereferenced unchecked, which relies on fetchRows having failed for a name the
  // model lacks.
  return objectsForRows(*coordinator_->managedObjectModel()->entityNamed(request.entityName), std::move(rows).value());
}

Result<NSManagedObjectPtr> NSManagedObjectContext::existingObjectWithID(const NSManagedObjectID& objectID) {
  if (!coordinator_) return noStore();
  NSError missing(kNSCoreDataErrorDomain, NSManagedObjectReferentialIntegrityError,
                  "The object " + objectID.URIString() + " is not in the store");
  // Checked before the registry, because a deleted object that is still held would otherwise be
  // found there.
  if (isDeleted(objectID)) return missing;
  {
    std::lock_guard lock(mutex_);
    auto it = registry_.find(objectID);
    if (it != registry_.end())
      if (auto existing = it->second.lock()) return existing;
  }
  // Read without the lock. Another thread may create the same object meanwhile, and objectForRow
  // looks in the registry again for that case.
  auto row = coordinator_->fetchRow(objectID);
  if (!row) return row.error();
  // The outer result tells whether the read worked; an empty optional inside means there is no
  // such row.
  if (!*row) return missing;
  return objectForRow(*coordinator_->managedObjectModel()->entityNamed(objectID.entityName), std::move(**row));
}

Result<NSManagedObjectPtr> NSManagedObjectContext::objectForRelationship(const NSManagedObject& object,
                                                                         const std::string& relationship) {
  const NSRelationshipDescription* r = object.entity().relationshipNamed(relationship);
  if (!r || r->toMany)
    return NSError(kNSCoreDataErrorDomain, NSCoreDataError, "No to-one relationship " + relationship + " on " + object.entity().name);
  // The link is stored under the relationship's name as the destination's primary key; a missing
  // or non-numeric value counts as an empty link.
  auto key = object.values_.find(relationship);
  if (key == object.values_.end() || !key->second.asInteger()) return NSManagedObjectPtr();
  auto destination = existingObjectWithID(NSManagedObjectID{object.objectID().storeUUID, r->destinationEntity, *key->second.asInteger()});
  // A destination that is absent or marked deleted becomes a null object, while other errors are
  // passed on.
  if (!destination && destination.error().code == NSManagedObjectReferentialIntegrityError) return NSManagedObjectPtr();
  return destination;
}

Result<std::vector<NSManagedObjectPtr>> NSManagedObjectContext::objectsForRelationship(const NSManagedObject& object,
                                                                                       const std::string& relationship) {
  if (!coordinator_) return noStore();
  const NSRelationshipDescription* r = object.entity().relationshipNamed(relationship);
  if (!r || !r->toMany)
    return NSError(kNSCoreDataErrorDomain, NSCoreDataError, "No to-many relationship " + relationship + " on " + object.entity().name);
  auto rows = coordinator_->fetchRowsForRelationship(object.objectID(), relationship);
  if (!rows) return rows.error();
  return objectsForRows(*coordinator_->managedObjectModel()->entityNamed(r->destinationEntity), std::move(rows).value());
}

void NSManagedObjectContext::deleteObject(const NSManagedObjectPtr& object) {
  // Objects of another context are ignored, since their IDs would otherwise be deleted through
  // this one.
  if (!object || object->managedObjectContext().get() != this) return;
  std::lock_guard lock(mutex_);
  // Only marks the ID; the store is untouched until save, and marking twice has no further effect.
  deleted_.insert(object->objectID());
}

bool NSManagedObjectContext::isDeleted(const NSManagedObjectID& objectID) const {
  std::lock_guard lock(mutex_);
  return deleted_.count(objectID) > 0;
}

bool NSManagedObjectContext::hasChanges() const {
  std::lock_guard lock(mutex_);
  return !deleted_.empty();
}

Result<void> NSManagedObjectContext::save() {
  std::vector<NSManagedObjectID> ids;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy so that mutex_ is free during the store write.
    ids.assign(deleted_.begin(), deleted_.end());
  }
  if (ids.empty()) return {};
  if (!coordinator_) return NSError(kNSCoreDataErrorDomain, NSPersistentStoreSaveError, "The context has no store");
  // On failure the marks stay, so save can be called again or rollback can drop them.
  if (auto done = coordinator_->deleteObjects(ids); !done) return done;
  std::lock_guard lock(mutex_);
  // Only the IDs just written are removed. An object marked during the write stays pending for the
  // next save, which clearing the whole set would lose.
  for (const auto& id : ids) {
    deleted_.erase(id);
    registry_.erase(id);
  }
  return {};
}

void NSManagedObjectContext::rollback() {
  std::lock_guard lock(mutex_);
  // Forgets deletions not yet saved; those already written by save are not brought back.
  deleted_.clear();
}
