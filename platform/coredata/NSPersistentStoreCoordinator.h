// platform/coredata/NSPersistentStoreCoordinator.h — the connection between a model and the
// SQLite store file an earlier version of the app wrote, in the platform's on-disk layout.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/base/URL.h"
#include "platform/coredata/NSFetchRequest.h"
#include "platform/coredata/NSManagedObjectID.h"
#include "platform/coredata/NSManagedObjectModel.h"

struct sqlite3;

inline constexpr const char* NSSQLiteStoreType = "SQLite";

// One row of an entity's table: the primary key and the values by key — every attribute (null
// for NULL) and every to-one relationship (the destination's primary key, or null).
struct NSManagedObjectRow {
  std::int64_t primaryKey = 0;
  PlistDictionary values;
};

class NSPersistentStoreCoordinator;
using NSPersistentStoreCoordinatorPtr = std::shared_ptr<NSPersistentStoreCoordinator>;

// The on-disk layout read (the platform's SQLite store):
// - Z_METADATA(Z_VERSION, Z_UUID, Z_PLIST): Z_UUID is the store's identity in object URIs.
// - Z_PRIMARYKEY(Z_ENT, Z_NAME, Z_SUPER, Z_MAX): the entity number of each entity name.
// - one table per entity, "Z" + the upper-cased entity name, with Z_PK (primary key), Z_ENT
//   (entity number), Z_OPT, a column "Z" + the upper-cased key per attribute and per to-one
//   relationship (the destination's Z_PK). Dates are REAL seconds since 2001-01-01 UTC.
// - a to-many relationship whose inverse is to-one is read through the inverse's column; one
//   whose inverse is to-many through a join table "Z_<n><RELATIONSHIP>" with the columns
//   "Z_<n><INVERSE>" (the pk of the entity numbered n) and "Z_<m><RELATIONSHIP>" (the pk of the
//   destination, numbered m), kept on the side whose (entity, relationship) names sort first.
//
// Only deletes change the store. Every SQL statement is fixed text plus identifiers made from the
// model's checked names; values are always bound parameters. The store must already exist: it
// is never created. Thread-safe: one lock serialises the connection.
class NSPersistentStoreCoordinator {
 public:
  explicit NSPersistentStoreCoordinator(NSManagedObjectModelPtr model);
  ~NSPersistentStoreCoordinator();
  NSPersistentStoreCoordinator(const NSPersistentStoreCoordinator&) = delete;
  NSPersistentStoreCoordinator& operator=(const NSPersistentStoreCoordinator&) = delete;

  const NSManagedObjectModelPtr& managedObjectModel() const { return model_; }

  // Opens the store of `type` (only NSSQLiteStoreType) at the file URL. Fails, leaving the
  // coordinator without a store: NSPersistentStoreInvalidTypeError for another type or a second
  // store; NSPersistentStoreOpenError when the file is missing or not an SQLite database or has
  // no store metadata; NSPersistentStoreIncompatibleSchemaError when an entity, table or column
  // of the model is missing from it (stores of other model versions are not migrated).
  Result<void> addPersistentStoreWithTypeURL(const std::string& type, const URL& url);
  // True once a store was added.
  bool hasStore() const;
  // The store's UUID (Z_METADATA.Z_UUID); empty without a store.
  std::string storeUUID() const;

  // The identity named by an object URI of this store; nullopt for another scheme or store, an
  // entity the model does not know, or a key that is not "p" followed by a positive number.
  std::optional<NSManagedObjectID> managedObjectIDForURIRepresentation(const URL& uri) const;

  // ---- used by NSManagedObjectContext ----

  // The rows of the request's entity in order. Fails with NSCoreDataError for an unknown
  // entity or sort key, or an SQL failure; NSPersistentStoreOpenError without a store.
  Result<std::vector<NSManagedObjectRow>> fetchRows(const NSFetchRequest& request) const;
  // The row of one object; nullopt when it is not in the store.
  Result<std::optional<NSManagedObjectRow>> fetchRow(const NSManagedObjectID& objectID) const;
  // The rows at the other end of the to-many relationship `relationship` of the object.
  Result<std::vector<NSManagedObjectRow>> fetchRowsForRelationship(const NSManagedObjectID& objectID,
                                                                   const std::string& relationship) const;
  // Deletes the objects, and with them the destinations of their cascading relationships, in
  // one transaction: rows, join-table rows, and links to them in other rows (set to NULL). All
  // or nothing: fails with NSPersistentStoreSaveError and leaves the store unchanged.
  Result<void> deleteObjects(const std::vector<NSManagedObjectID>& objectIDs);

 private:
  struct Connection;
  Result<void> checkSchema(sqlite3* db);
  Result<std::vector<NSManagedObjectRow>> runRowQuery(const NSEntityDescription& entity, const std::string& sql,
                                                      const std::vector<PlistValue>& bindings) const;
  std::string selectList(const NSEntityDescription& entity, const std::string& alias) const;

  NSManagedObjectModelPtr model_;
  mutable std::mutex mutex_;  // guards everything below and the connection's use
  std::unique_ptr<Connection> connection_;
  std::string storeUUID_;
  std::map<std::string, long> entityNumbers_;
};
