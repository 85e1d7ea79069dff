/*
 * Opens an existing SQLite file as the store for a model, then reads rows and deletes objects in
 * it. A store must be added first: that step checks the file against the model and records the
 * entity numbers which later queries filter by. Fetches build their SQL from model names, bind the
 * values and pass through runRowQuery, which turns result columns into rows keyed by attribute and
 * relationship name. Deletion collects the cascade, clears links and removes rows inside one
 * transaction. The public methods take mutex_ themselves; the private helpers expect it to be held
 * already.
 */
#include "platform/coredata/NSPersistentStoreCoordinator.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "platform/base/Log.h"

namespace {

// sqlite3_close_v2 accepts a null handle and, if statements are still open, puts off the real
// close until they are finalized.
struct SQLiteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

NSError storeError(long code, const std::string& message) { return NSError(kNSCoreDataErrorDomain, code, message); }

// Call this straight after the failing call: sqlite3_errmsg describes the connection's most recent
// error, so another SQLite call in between could replace the message.
NSError sqliteError(sqlite3* db, long code, const std::string& what) {
  return storeError(code, what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

std::string upper(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Identifiers come only from the model, whose names were checked to be identifiers; quoting
// keeps them from ever being read as SQL words.
std::string sqlName(const std::string& identifier) { return "\"" + identifier + "\""; }
// Entity "Document" gives ZDOCUMENT. The result is unquoted, which suits a bound parameter as in
// checkSchema; SQL text needs sqlName around it.
std::string tableName(const std::string& entity) { return "Z" + upper(entity); }
std::string columnName(const std::string& key) { return "Z" + upper(key); }

// Failures carry NSCoreDataError; callers that need another code, such as an open or save error,
// wrap the message again.
Result<StatementPtr> prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return sqliteError(db, NSCoreDataError, "SQL statement failed");
  }
  return StatementPtr(raw);
}

Result<void> bind(sqlite3* db, sqlite3_stmt* statement, const std::vector<PlistValue>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1, so values[0] goes to the first "?".
    int index = static_cast<int>(i + 1);
    const PlistValue& v = values[i];
    int rc = SQLITE_OK;
    if (const std::string* s = v.asString()) {
      // SQLITE_TRANSIENT makes SQLite copy the text, so the statement does not depend on how long
      // `values` lives.
      rc = sqlite3_bind_text(statement, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else if (v.kind() == PlistValue::Kind::Integer || v.kind() == PlistValue::Kind::Bool) {
      rc = sqlite3_bind_int64(statement, index, *v.asInteger());
    } else if (v.kind() == PlistValue::Kind::Real) {
      rc = sqlite3_bind_double(statement, index, *v.asReal());
    } else {
      rc = sqlite3_bind_null(statement, index);
    }
    if (rc != SQLITE_OK) return sqliteError(db, NSCoreDataError, "SQL binding failed");
  }
  return {};
}

// Runs a statement that returns no rows.
Result<void> execute(sqlite3* db, const std::string& sql, const std::vector<PlistValue>& values, long code) {
  auto statement = prepare(db, sql);
  // Keeps the message from prepare but swaps its NSCoreDataError for the code the caller asked
  // for.
  if (!statement) return NSError(kNSCoreDataErrorDomain, code, statement.error().message);
  if (auto b = bind(db, statement->get(), values); !b) return b;
  int rc;
  while ((rc = sqlite3_step(statement->get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return sqliteError(db, code, "SQL statement failed");
  return {};
}

// The first column of every row, as integers.
Result<std::vector<std::int64_t>> integers(sqlite3* db, const std::string& sql, const std::vector<PlistValue>& values) {
  auto statement = prepare(db, sql);
  if (!statement) return statement.error();
  if (auto b = bind(db, statement->get(), values); !b) return b.error();
  std::vector<std::int64_t> out;
  int rc;
  while ((rc = sqlite3_step(statement->get())) == SQLITE_ROW) {
    // NULL must be skipped because sqlite3_column_int64 would read it as 0. In a cascade, an empty
    // to-one column would otherwise add key 0 to the objects to delete.
    if (sqlite3_column_type(statement->get(), 0) != SQLITE_NULL) out.push_back(sqlite3_column_int64(statement->get(), 0));
  }
  if (rc != SQLITE_DONE) return sqliteError(db, NSCoreDataError, "SQL query failed");
  return out;
}

// A NULL column becomes an empty value whatever the attribute type. Text and blobs are copied out,
// since SQLite's pointers last only until the next step, reset or finalize.
PlistValue readColumn(sqlite3_stmt* s, int column, NSAttributeType type) {
  if (sqlite3_column_type(s, column) == SQLITE_NULL) return {};
  switch (type) {
    case NSAttributeType::Integer: return static_cast<long long>(sqlite3_column_int64(s, column));
    case NSAttributeType::Double: return sqlite3_column_double(s, column);
    case NSAttributeType::Boolean: return sqlite3_column_int64(s, column) != 0;
    case NSAttributeType::Date:
      return NSDate::dateWithTimeIntervalSinceReferenceDate(sqlite3_column_double(s, column));
    case NSAttributeType::String: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
      // The byte count is asked for after sqlite3_column_text, so it measures the UTF-8 form just
      // produced. Using it instead of a terminator keeps text with embedded zero bytes whole.
      return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, column)));
    }
    case NSAttributeType::Binary: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, column));
      // SQLite returns a null pointer for a zero-length blob; with a count of 0 the range is then
      // empty.
      return PlistData(bytes, bytes + sqlite3_column_bytes(s, column));
    }
  }
  return {};
}

}  // namespace

struct NSPersistentStoreCoordinator::Connection {
  std::unique_ptr<sqlite3, SQLiteCloser> db;
};

// The join table of a to-many relationship whose inverse is to-many.
struct JoinTable {
  std::string table;
  std::string ownColumn;    // holds the pk of the relationship's own entity
  std::string otherColumn;  // holds the pk of its destination
};

// Gives both sides of a link the same table with the columns swapped. Say Document is 1, Tag is 2,
// and Document.tags is the inverse of Tag.documents. From Document the pair (Document, tags) sorts
// first, so the table is Z_1TAGS, ownColumn Z_1DOCUMENTS and otherColumn Z_2TAGS. From Tag the
// comparison fails and the table is again Z_1TAGS, with ownColumn Z_2TAGS and otherColumn
// Z_1DOCUMENTS. Both entities must be in `numbers`, or at() throws.
static JoinTable joinTableFor(const std::map<std::string, long>& numbers, const std::string& entity,
                              const NSRelationshipDescription& r) {
  long own = numbers.at(entity);
  long other = numbers.at(r.destinationEntity);
  bool ownerHere = std::make_pair(entity, r.name) < std::make_pair(r.destinationEntity, r.inverseName);
  JoinTable join;
  join.table = ownerHere ? "Z_" + std::to_string(own) + upper(r.name)
                         : "Z_" + std::to_string(other) + upper(r.inverseName);
  join.ownColumn = "Z_" + std::to_string(own) + upper(r.inverseName);
  join.otherColumn = "Z_" + std::to_string(other) + upper(r.name);
  return join;
}

// Only when both sides are to-many is there a join table; otherwise at least one side has a column
// for the link.
static bool isManyToMany(const NSManagedObjectModel& model, const NSRelationshipDescription& r) {
  if (!r.toMany) return false;
  // The model guarantees the destination and the inverse exist.
  return model.entityNamed(r.destinationEntity)->relationshipNamed(r.inverseName)->toMany;
}

NSPersistentStoreCoordinator::NSPersistentStoreCoordinator(NSManagedObjectModelPtr model) : model_(std::move(model)) {}
// Defaulted here, after Connection is complete, because a unique_ptr to it can only be destroyed
// where its full type is known.
NSPersistentStoreCoordinator::~NSPersistentStoreCoordinator() = default;

bool NSPersistentStoreCoordinator::hasStore() const {
  std::lock_guard lock(mutex_);
  return connection_ != nullptr;
}

std::string NSPersistentStoreCoordinator::storeUUID() const {
  std::lock_guard lock(mutex_);
  return storeUUID_;
}

// Works on locals and sets storeUUID_ and connection_ last, so after a failure hasStore() is still
// false and another attempt can be made.
Result<void> NSPersistentStoreCoordinator::addPersistentStoreWithTypeURL(const std::string& type, const URL& url) {
  std::lock_guard lock(mutex_);
  if (type != NSSQLiteStoreType || !model_)
    return storeError(NSPersistentStoreInvalidTypeError, "Unsupported store type " + type);
  if (connection_) return storeError(NSPersistentStoreInvalidTypeError, "The coordinator already has a store");
  if (!url.isFileURL()) return storeError(NSPersistentStoreOpenError, "The store URL is not a file URL");
  const std::string path = url.path();
  sqlite3* raw = nullptr;
  // Never SQLITE_OPEN_CREATE: a missing store is an error, not a new empty store.
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // Takes ownership before rc is looked at: sqlite3_open_v2 usually returns a handle even when it
  // fails, and that handle supplies the error text and must be closed.
  std::unique_ptr<sqlite3, SQLiteCloser> db(raw);
  if (rc != SQLITE_OK) return sqliteError(db.get(), NSPersistentStoreOpenError, "Cannot open the store " + path);
  // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(db.get(), 5000);
  sqlite3_extended_result_codes(db.get(), 1);

  // SQLite opens files lazily, so a file that is not a database, or lacks this table, is first
  // noticed here.
  auto statement = prepare(db.get(), "SELECT Z_UUID FROM Z_METADATA ORDER BY Z_VERSION LIMIT 1");
  if (!statement) return storeError(NSPersistentStoreOpenError, "The file " + path + " is not a store: " + statement.error().message);
  if (sqlite3_step(statement->get()) != SQLITE_ROW || sqlite3_column_type(statement->get(), 0) != SQLITE_TEXT)
    return storeError(NSPersistentStoreOpenError, "The store " + path + " has no UUID");
  std::string uuid = reinterpret_cast<const char*>(sqlite3_column_text(statement->get(), 0));
  // The UUID has been copied by now; the reset invalidates the column pointer and ends the read
  // that the unfinished statement would keep open.
  statement->reset();
  // The UUID becomes part of object URIs: keep it to the characters a URI host allows.
  if (uuid.empty() || !std::all_of(uuid.begin(), uuid.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
    return storeError(NSPersistentStoreOpenError, "The store " + path + " has an invalid UUID");

  auto numbers = prepare(db.get(), "SELECT Z_ENT, Z_NAME FROM Z_PRIMARYKEY");
  if (!numbers) return storeError(NSPersistentStoreOpenError, "The store " + path + " has no entity table");
  std::map<std::string, long> entityNumbers;
  while ((rc = sqlite3_step(numbers->get())) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(numbers->get(), 1));
    // Entities the store has but the model lacks are ignored. The reverse is an error, checked
    // after the loop, and that check is why entityNumbers_.at() can be used freely for model
    // entities later.
    if (name && model_->entityNamed(name)) entityNumbers[name] = static_cast<long>(sqlite3_column_int64(numbers->get(), 0));
  }
  if (rc != SQLITE_DONE) return sqliteError(db.get(), NSPersistentStoreOpenError, "Cannot read the store's entities");
  numbers->reset();
  for (const auto& entity : model_->entities())
    if (!entityNumbers.count(entity.name))
      return storeError(NSPersistentStoreIncompatibleSchemaError, "The store has no entity " + entity.name);
  // Set before checkSchema because the join table names it verifies are built from these numbers;
  // cleared again if the check fails.
  entityNumbers_ = std::move(entityNumbers);
  if (auto schema = checkSchema(db.get()); !schema) {
    entityNumbers_.clear();
    return schema;
  }
  storeUUID_ = uuid;
  connection_ = std::make_unique<Connection>();
  connection_->db = std::move(db);
  return {};
}

// Checks that the tables and columns the queries will name exist, so a mismatch shows up when the
// store is added and not in a later fetch. Extra tables and columns are accepted, and column types
// are not compared.
Result<void> NSPersistentStoreCoordinator::checkSchema(sqlite3* db) {
  auto columnsOf = [&](const std::string& table) -> Result<std::set<std::string>> {
    auto statement = prepare(db, "SELECT name FROM pragma_table_info(?)");
    if (!statement) return statement.error();
    if (auto b = bind(db, statement->get(), {PlistValue(table)}); !b) return b.error();
    std::set<std::string> names;
    while (sqlite3_step(statement->get()) == SQLITE_ROW)
      names.insert(upper(reinterpret_cast<const char*>(sqlite3_column_text(statement->get(), 0))));
    return names;
  };
  auto require = [&](const std::string& table, const std::vector<std::string>& columns) -> Result<void> {
    auto present = columnsOf(table);
    if (!present) return storeError(NSPersistentStoreIncompatibleSchemaError, present.error().message);
    if (present->empty()) return storeError(NSPersistentStoreIncompatibleSchemaError, "The store has no table " + table);
    for (const auto& c : columns)
      if (!present->count(c))
        return storeError(NSPersistentStoreIncompatibleSchemaError, "The store's table " + table + " has no column " + c);
    return {};
  };
  for (const auto& entity : model_->entities()) {
    std::vector<std::string> columns = {"Z_PK", "Z_ENT"};
    for (const auto& a : entity.attributes) columns.push_back(columnName(a.name));
    for (const auto& r : entity.relationships) {
      // A to-many relationship with a to-one inverse adds no column here: its link is the
      // inverse's column in the destination table, checked when that entity's turn comes.
      if (!r.toMany) columns.push_back(columnName(r.name));
      else if (isManyToMany(*model_, r)) {
        JoinTable join = joinTableFor(entityNumbers_, entity.name, r);
        if (auto ok = require(join.table, {join.ownColumn, join.otherColumn}); !ok) return ok;
      }
    }
    if (auto ok = require(tableName(entity.name), columns); !ok) return ok;
  }
  return {};
}

// Accepts only identities of the current store and a known entity. It parses the URI without
// looking for the row, so a result does not prove that the object still exists.
std::optional<NSManagedObjectID> NSPersistentStoreCoordinator::managedObjectIDForURIRepresentation(const URL& uri) const {
  std::lock_guard lock(mutex_);
  if (!connection_ || uri.scheme() != "x-coredata" || uri.host() != storeUUID_) return std::nullopt;
  if (uri.query() || uri.fragment()) return std::nullopt;
  const std::string path = uri.path();  // "/<Entity>/p<pk>"
  // The search starts after the leading slash. In "/Document/p12" it finds index 9, giving entity
  // "Document" and key "p12".
  auto slash = path.find('/', 1);
  if (path.size() < 2 || path[0] != '/' || slash == std::string::npos) return std::nullopt;
  std::string entity = path.substr(1, slash - 1);
  std::string key = path.substr(slash + 1);
  if (!model_->entityNamed(entity) || key.size() < 2 || key[0] != 'p') return std::nullopt;
  std::int64_t pk = 0;
  auto [end, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), pk);
  // Refuses overflow, trailing characters ("p12x"), zero, negative numbers and leading zeros
  // ("p012"), which leaves "p12" as the one accepted spelling of key 12.
  if (ec != std::errc() || end != key.data() + key.size() || pk <= 0 || key[1] == '0') return std::nullopt;
  return NSManagedObjectID{storeUUID_, entity, pk};
}

// The order is a contract with runRowQuery, which reads by position: primary key, attributes in
// model order, then to-one relationships in model order. Change both together.
std::string NSPersistentStoreCoordinator::selectList(const NSEntityDescription& entity, const std::string& alias) const {
  std::string list = alias + ".Z_PK";
  for (const auto& a : entity.attributes) list += ", " + alias + "." + sqlName(columnName(a.name));
  for (const auto& r : entity.relationships)
    if (!r.toMany) list += ", " + alias + "." + sqlName(columnName(r.name));
  return list;
}

// The caller must hold mutex_, have checked connection_, and pass SQL whose select list came from
// selectList for the same entity.
Result<std::vector<NSManagedObjectRow>> NSPersistentStoreCoordinator::runRowQuery(
    const NSEntityDescription& entity, const std::string& sql, const std::vector<PlistValue>& bindings) const {
  sqlite3* db = connection_->db.get();
  auto statement = prepare(db, sql);
  if (!statement) return statement.error();
  if (auto b = bind(db, statement->get(), bindings); !b) return b.error();
  std::vector<NSManagedObjectRow> rows;
  int rc;
  while ((rc = sqlite3_step(statement->get())) == SQLITE_ROW) {
    sqlite3_stmt* s = statement->get();
    NSManagedObjectRow row;
    row.primaryKey = sqlite3_column_int64(s, 0);
    // Column 0 was the primary key. With two attributes and one to-one relationship, the
    // attributes are columns 1 and 2 and the relationship is column 3, read as the destination's
    // key or an empty value for NULL.
    int column = 1;
    for (const auto& a : entity.attributes) row.values[a.name] = readColumn(s, column++, a.type);
    for (const auto& r : entity.relationships)
      if (!r.toMany) row.values[r.name] = readColumn(s, column++, NSAttributeType::Integer);
    rows.push_back(std::move(row));
  }
  // A read that breaks off midway returns an error, not the rows gathered so far.
  if (rc != SQLITE_DONE) return sqliteError(db, NSCoreDataError, "Fetching " + entity.name + " failed");
  return rows;
}

Result<std::vector<NSManagedObjectRow>> NSPersistentStoreCoordinator::fetchRows(const NSFetchRequest& request) const {
  std::lock_guard lock(mutex_);
  if (!connection_) return storeError(NSPersistentStoreOpenError, "The coordinator has no store");
  const NSEntityDescription* entity = model_->entityNamed(request.entityName);
  if (!entity) return storeError(NSCoreDataError, "Unknown entity " + request.entityName);
  std::string order;
  for (const auto& sort : request.sortDescriptors) {
    // Sort keys must be attributes of the entity; a relationship name is refused. The check also
    // means that no caller text reaches the SQL unless the model contains it.
    if (!entity->attributeNamed(sort.key)) return storeError(NSCoreDataError, "Unknown sort key " + sort.key);
    // The trailing comma is always followed by t.Z_PK. Sorting by "modified" descending gives
    // ORDER BY t."ZMODIFIED" DESC, t.Z_PK, so rows with equal dates keep a definite order.
    order += "t." + sqlName(columnName(sort.key)) + (sort.ascending ? " ASC, " : " DESC, ");
  }
  std::string sql = "SELECT " + selectList(*entity, "t") + " FROM " + sqlName(tableName(entity->name)) +
                    " AS t WHERE t.Z_ENT = ? ORDER BY " + order + "t.Z_PK";
  return runRowQuery(*entity, sql, {PlistValue(entityNumbers_.at(entity->name))});
}

// A missing row is a success holding an empty optional, which lets callers tell "no such object"
// from a failed read.
Result<std::optional<NSManagedObjectRow>> NSPersistentStoreCoordinator::fetchRow(const NSManagedObjectID& objectID) const {
  std::lock_guard lock(mutex_);
  if (!connection_) return storeError(NSPersistentStoreOpenError, "The coordinator has no store");
  const NSEntityDescription* entity = model_->entityNamed(objectID.entityName);
  if (!entity || objectID.storeUUID != storeUUID_) return storeError(NSCoreDataError, "The object " + objectID.URIString() + " is not of this store");
  std::string sql = "SELECT " + selectList(*entity, "t") + " FROM " + sqlName(tableName(entity->name)) +
                    " AS t WHERE t.Z_PK = ? AND t.Z_ENT = ?";
  auto rows = runRowQuery(*entity, sql, {PlistValue(static_cast<long long>(objectID.primaryKey)), PlistValue(entityNumbers_.at(entity->name))});
  if (!rows) return rows.error();
  if (rows->empty()) return std::optional<NSManagedObjectRow>();
  return std::optional<NSManagedObjectRow>(std::move(rows->front()));
}

// Serves to-many relationships only; a to-one destination key is already among the values of the
// object's own row. An object with no linked rows gives an empty vector.
Result<std::vector<NSManagedObjectRow>> NSPersistentStoreCoordinator::fetchRowsForRelationship(
    const NSManagedObjectID& objectID, const std::string& relationship) const {
  std::lock_guard lock(mutex_);
  if (!connection_) return storeError(NSPersistentStoreOpenError, "The coordinator has no store");
  const NSEntityDescription* entity = model_->entityNamed(objectID.entityName);
  const NSRelationshipDescription* r = entity ? entity->relationshipNamed(relationship) : nullptr;
  if (!r || !r->toMany) return storeError(NSCoreDataError, "Unknown to-many relationship " + relationship);
  const NSEntityDescription* destination = model_->entityNamed(r->destinationEntity);
  PlistValue pk(static_cast<long long>(objectID.primaryKey));
  PlistValue destinationNumber(entityNumbers_.at(destination->name));
  std::string sql;
  if (isManyToMany(*model_, *r)) {
    // With the numbers 1 for Document and 2 for Tag, the tags of Document 7 are the ZTAG rows
    // whose Z_PK is in column Z_2TAGS of the Z_1TAGS rows where Z_1DOCUMENTS is 7.
    JoinTable join = joinTableFor(entityNumbers_, entity->name, *r);
    sql = "SELECT " + selectList(*destination, "t") + " FROM " + sqlName(tableName(destination->name)) + " AS t JOIN " +
          sqlName(join.table) + " AS j ON j." + sqlName(join.otherColumn) + " = t.Z_PK WHERE j." + sqlName(join.ownColumn) +
          " = ? AND t.Z_ENT = ? ORDER BY t.Z_PK";
  } else {
    // No join is needed, as the destination row holds the owner's key: the pages of Document 7 are
    // the ZPAGE rows where ZDOCUMENT is 7.
    sql = "SELECT " + selectList(*destination, "t") + " FROM " + sqlName(tableName(destination->name)) + " AS t WHERE t." +
          sqlName(columnName(r->inverseName)) + " = ? AND t.Z_ENT = ? ORDER BY t.Z_PK";
  }
  // Both branches put the owner's key first and the destination's entity number second, so one
  // binding list fits either.
  return runRowQuery(*destination, sql, {pk, destinationNumber});
}

// Identities are checked before the transaction begins, so returning early leaves nothing to undo.
// One foreign identity refuses the whole batch.
Result<void> NSPersistentStoreCoordinator::deleteObjects(const std::vector<NSManagedObjectID>& objectIDs) {
  std::lock_guard lock(mutex_);
  if (!connection_) return storeError(NSPersistentStoreSaveError, "The coordinator has no store");
  sqlite3* db = connection_->db.get();
  for (const auto& id : objectIDs)
    if (!model_->entityNamed(id.entityName) || id.storeUUID != storeUUID_)
      return storeError(NSPersistentStoreSaveError, "The object " + id.URIString() + " is not of this store");

  // IMMEDIATE takes the write lock at once, so another connection cannot change the links between
  // collecting the cascade and deleting the rows.
  if (auto begin = execute(db, "BEGIN IMMEDIATE", {}, NSPersistentStoreSaveError); !begin) return begin;
  // The work sits in a lambda so that each failure inside it, a failed COMMIT included, returns to
  // the single ROLLBACK below.
  auto work = [&]() -> Result<void> {
    // The objects to delete: those asked for and, through cascading relationships, theirs.
    std::set<std::pair<std::string, std::int64_t>> doomed;
    // A stack of objects still to be examined. For Document 7 with cascading Pages 1 and 2, it
    // starts with the document, which is popped and pushes both pages; `doomed` ends with three
    // entries.
    std::vector<std::pair<std::string, std::int64_t>> pending;
    for (const auto& id : objectIDs) pending.emplace_back(id.entityName, id.primaryKey);
    while (!pending.empty()) {
      auto item = pending.back();
      pending.pop_back();
      // An object already seen is skipped, which handles duplicates in the request and ends
      // cascades that loop back.
      if (!doomed.insert(item).second) continue;
      const NSEntityDescription* entity = model_->entityNamed(item.first);
      PlistValue pk(static_cast<long long>(item.second));
      for (const auto& r : entity->relationships) {
        if (r.deleteRule != NSDeleteRule::Cascade) continue;
        std::string sql;
        if (!r.toMany) {
          sql = "SELECT " + sqlName(columnName(r.name)) + " FROM " + sqlName(tableName(entity->name)) + " WHERE Z_PK = ?";
        } else if (isManyToMany(*model_, r)) {
          JoinTable join = joinTableFor(entityNumbers_, entity->name, r);
          sql = "SELECT " + sqlName(join.otherColumn) + " FROM " + sqlName(join.table) + " WHERE " + sqlName(join.ownColumn) + " = ?";
        } else {
          sql = "SELECT Z_PK FROM " + sqlName(tableName(r.destinationEntity)) + " WHERE " + sqlName(columnName(r.inverseName)) + " = ?";
        }
        // The cascade is collected in full before anything is changed, because the second loop
        // clears the links these queries read.
        auto keys = integers(db, sql, {pk});
        if (!keys) return keys.error();
        for (auto key : *keys) pending.emplace_back(r.destinationEntity, key);
      }
    }
    // Links go first, then the row. The order among the doomed objects does not matter, since
    // their cascade is already known.
    for (const auto& [entityName, key] : doomed) {
      const NSEntityDescription* entity = model_->entityNamed(entityName);
      PlistValue pk(static_cast<long long>(key));
      for (const auto& r : entity->relationships) {
        const NSRelationshipDescription* inverse = model_->entityNamed(r.destinationEntity)->relationshipNamed(r.inverseName);
        Result<void> done;
        // The remaining case, a to-one relationship with a to-many inverse, needs no statement:
        // the link is a column of the doomed row and goes with it.
        if (isManyToMany(*model_, r)) {
          JoinTable join = joinTableFor(entityNumbers_, entity->name, r);
          done = execute(db, "DELETE FROM " + sqlName(join.table) + " WHERE " + sqlName(join.ownColumn) + " = ?", {pk},
                         NSPersistentStoreSaveError);
        } else if (!inverse->toMany) {
          // The other side keeps a column pointing here: it must not point at a deleted row.
          done = execute(db, "UPDATE " + sqlName(tableName(r.destinationEntity)) + " SET " + sqlName(columnName(r.inverseName)) +
                                 " = NULL WHERE " + sqlName(columnName(r.inverseName)) + " = ?",
                         {pk}, NSPersistentStoreSaveError);
        }
        if (!done) return done;
      }
      // A key without a row deletes nothing and is not an error, so an object that is already gone
      // does not stop the save.
      if (auto done = execute(db, "DELETE FROM " + sqlName(tableName(entityName)) + " WHERE Z_PK = ?", {pk}, NSPersistentStoreSaveError); !done)
        return done;
    }
    return execute(db, "COMMIT", {}, NSPersistentStoreSaveError);
  };
  auto result = work();
  if (!result) {
    (void)execute(db, "ROLLBACK", {}, NSPersistentStoreSaveError);
    // Reports the original failure, not the outcome of the rollback, and gives it the save error
    // code even if it arose while reading the cascade.
    return NSError(kNSCoreDataErrorDomain, NSPersistentStoreSaveError, result.error().message);
  }
  return {};
}
