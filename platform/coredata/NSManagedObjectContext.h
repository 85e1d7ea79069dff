// platform/coredata/NSManagedObjectContext.h — a scratch view of a store: fetches objects,
// keeps one object per stored row, and records deletions until they are saved.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/Error.h"
#include "platform/coredata/NSFetchRequest.h"
#include "platform/coredata/NSManagedObject.h"
#include "platform/coredata/NSPersistentStoreCoordinator.h"
#include "platform/dispatch/DispatchQueue.h"

enum class NSManagedObjectContextConcurrencyType { PrivateQueue, MainQueue };

class NSManagedObjectContext;
using NSManagedObjectContextPtr = std::shared_ptr<NSManagedObjectContext>;

// Make with std::make_shared. Every call is thread-safe (one lock guards the object registry and
// the pending deletions; the coordinator serialises the store), and performBlock /
// performBlockAndWait run work on the context's own queue — a serial queue for the private-queue
// type, the main queue for the main-queue type.
class NSManagedObjectContext : public std::enable_shared_from_this<NSManagedObjectContext> {
 public:
  explicit NSManagedObjectContext(NSManagedObjectContextConcurrencyType type);

  NSManagedObjectContextConcurrencyType concurrencyType() const { return type_; }
  const NSPersistentStoreCoordinatorPtr& persistentStoreCoordinator() const { return coordinator_; }
  void setPersistentStoreCoordinator(NSPersistentStoreCoordinatorPtr coordinator) { coordinator_ = std::move(coordinator); }

  // Queues `block` on the context's queue and returns.
  void performBlock(std::function<void()> block);
  // Runs `block` on the context's queue and waits for it (inline when already there).
  void performBlockAndWait(const std::function<void()>& block);

  // The objects the request selects, in its order; objects deleted in this context but not yet
  // saved are left out. Fails with NSPersistentStoreOpenError without a coordinator or store,
  // NSCoreDataError for an unknown entity or sort key or a failed read.
  Result<std::vector<NSManagedObjectPtr>> executeFetchRequest(const NSFetchRequest& request);
  // The object with that identity, read from the store when this context has none in use.
  // Fails with NSManagedObjectReferentialIntegrityError when the store has no such object (or
  // it was deleted in this context), and as executeFetchRequest otherwise.
  Result<NSManagedObjectPtr> existingObjectWithID(const NSManagedObjectID& objectID);

  // Marks the object (an object of this context) for deletion at the next save.
  void deleteObject(const NSManagedObjectPtr& object);
  bool isDeleted(const NSManagedObjectID& objectID) const;
  // True while deletions are pending.
  bool hasChanges() const;
  // Writes the pending deletions in one transaction (see NSPersistentStoreCoordinator::
  // deleteObjects). On failure nothing is written and the deletions stay pending.
  Result<void> save();
  // Forgets the pending deletions.
  void rollback();

  // ---- used by NSManagedObject ----
  Result<NSManagedObjectPtr> objectForRelationship(const NSManagedObject& object, const std::string& relationship);
  Result<std::vector<NSManagedObjectPtr>> objectsForRelationship(const NSManagedObject& object,
                                                                 const std::string& relationship);

 private:
  NSManagedObjectPtr objectForRow(const NSEntityDescription& entity, NSManagedObjectRow row);
  std::vector<NSManagedObjectPtr> objectsForRows(const NSEntityDescription& entity, std::vector<NSManagedObjectRow> rows);

  NSManagedObjectContextConcurrencyType type_;
  DispatchQueuePtr queue_;
  NSPersistentStoreCoordinatorPtr coordinator_;
  mutable std::mutex mutex_;  // guards registry_ and deleted_
  std::map<NSManagedObjectID, std::weak_ptr<NSManagedObject>> registry_;
  std::set<NSManagedObjectID> deleted_;
};
