// Skanvo/core/SVLegacyStore.h — the stack over the older versions' document store: the model
// "Skanvo" (resource of type "momd" in the main bundle), a coordinator on the store file
// "Skanvo.sqlite" in the Library folder, and a private-queue context. The app delegate keeps
// one for the document browser; a conversion makes one of its own.
#pragma once

#include <filesystem>
#include <mutex>

#include "platform/coredata/NSManagedObjectContext.h"

inline constexpr const char* kSVLegacyStoreFileName = "Skanvo.sqlite";
inline constexpr const char* kSVLegacyModelName = "Skanvo";
inline constexpr const char* kSVLegacyModelType = "momd";

// Each part is made on first use and kept until set to nullptr. Thread-safe (one lock guards
// the three parts).
class SVLegacyStore {
 public:
  SVLegacyStore() = default;

  // <Library>/"Skanvo.sqlite".
  static std::filesystem::path storePath();

  // The model from the main bundle; nullptr (logged) when it is missing or unreadable.
  NSManagedObjectModelPtr managedObjectModel();
  // A coordinator on the model with the store added; when the store cannot be added (missing
  // or unreadable file) the error is logged and the coordinator has no store, so fetches fail
  // and the browser finds no older documents. nullptr without a model.
  NSPersistentStoreCoordinatorPtr persistentStoreCoordinator();
  // A private-queue context on the coordinator; nullptr without a coordinator.
  NSManagedObjectContextPtr managedObjectContext();

  void setManagedObjectModel(NSManagedObjectModelPtr model);
  void setPersistentStoreCoordinator(NSPersistentStoreCoordinatorPtr coordinator);
  void setManagedObjectContext(NSManagedObjectContextPtr context);

 private:
  NSManagedObjectModelPtr modelLocked();
  NSPersistentStoreCoordinatorPtr coordinatorLocked();

  std::mutex mutex_;  // guards the three parts
  NSManagedObjectModelPtr model_;
  NSPersistentStoreCoordinatorPtr coordinator_;
  NSManagedObjectContextPtr context_;
};
