/*
 * Builds the model, coordinator and context on demand, each from the one before it. The public
 * getters take the lock and use the Locked helpers, which expect it to be held already. A missing
 * model yields nullptr up the whole chain and is not remembered, so the next call tries again.
 */
#include "Skanvo/core/SVLegacyStore.h"

#include "Skanvo/core/Document.h"
#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/locale/NSBundle.h"

std::filesystem::path SVLegacyStore::storePath() { return AppHome::libraryDirectory() / kSVLegacyStoreFileName; }

NSManagedObjectModelPtr SVLegacyStore::modelLocked() {
  if (model_) return model_;
  // Registered before the model is loaded, so the class is known before objects of that model are
  // made.
  Document::registerClass();
  auto bundle = NSBundle::mainBundle();
  auto path = bundle ? bundle->pathForResource(kSVLegacyModelName, kSVLegacyModelType) : std::nullopt;
  if (!path) {
    SK_LOG_ERROR("the older store's model {}.{} is missing", kSVLegacyModelName, kSVLegacyModelType);
    return nullptr;
  }
  auto model = NSManagedObjectModel::modelWithContentsOfFile(*path);
  if (!model) {
    SK_LOG_ERROR("the older store's model is unusable: {}", model.error().message);
    return nullptr;
  }
  model_ = *model;
  return model_;
}

// Call with mutex_ held. It uses modelLocked because the public getter would lock the same
// non-recursive mutex again and deadlock.
NSPersistentStoreCoordinatorPtr SVLegacyStore::coordinatorLocked() {
  if (coordinator_) return coordinator_;
  auto model = modelLocked();
  if (!model) return nullptr;
  auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(model);
  auto added = coordinator->addPersistentStoreWithTypeURL(NSSQLiteStoreType, URL::fileURLWithPath(storePath().string()));
  // Most installations never had an older store: a missing one is no fault.
  if (!added) SK_LOG_INFO("no older document store: {}", added.error().message);
  // Kept even when no store could be added, so a store file that appears later is not picked up
  // until the coordinator is reset.
  coordinator_ = coordinator;
  return coordinator_;
}

NSManagedObjectModelPtr SVLegacyStore::managedObjectModel() {
  std::lock_guard lock(mutex_);
  return modelLocked();
}

NSPersistentStoreCoordinatorPtr SVLegacyStore::persistentStoreCoordinator() {
  std::lock_guard lock(mutex_);
  return coordinatorLocked();
}

NSManagedObjectContextPtr SVLegacyStore::managedObjectContext() {
  std::lock_guard lock(mutex_);
  if (context_) return context_;
  auto coordinator = coordinatorLocked();
  if (!coordinator) return nullptr;
  // Work on a private-queue context has to go through its own queue, not run directly on the
  // caller's thread.
  context_ = std::make_shared<NSManagedObjectContext>(NSManagedObjectContextConcurrencyType::PrivateQueue);
  context_->setPersistentStoreCoordinator(coordinator);
  return context_;
}

void SVLegacyStore::setManagedObjectModel(NSManagedObjectModelPtr model) {
  std::lock_guard lock(mutex_);
  // Replaces only this part: a coordinator already built keeps the model it was made with.
  model_ = std::move(model);
}

void SVLegacyStore::setPersistentStoreCoordinator(NSPersistentStoreCoordinatorPtr coordinator) {
  std::lock_guard lock(mutex_);
  coordinator_ = std::move(coordinator);
}

void SVLegacyStore::setManagedObjectContext(NSManagedObjectContextPtr context) {
  std::lock_guard lock(mutex_);
  // After nullptr the next managedObjectContext call makes a new context on the coordinator still
  // held.
  context_ = std::move(context);
}
