/*
 * Exercises the store coordinator and managed object context against a small SQLite file that the
 * tests write with plain SQL. The main fixture writes a fresh store, opens it through a
 * coordinator and attaches a context; tests then act through that context and check the file
 * itself over a second SQLite connection. A lighter fixture tries to open damaged or absent
 * stores, and the last test checks model parsing without a store. The expected counts and orders
 * all derive from the rows inserted by the store writer, so changing a row there means revisiting
 * them.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "platform/coredata/NSManagedObjectContext.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Covers the relationship shapes the coordinator reads differently: attachments goes through the
// inverse's column ZATTACHMENT.ZNOTE, while tags and notes are to-many on both sides and need a
// join table. That table is Z_2TAGS because (Note, tags) sorts before (Tag, notes) and Note is
// entity 2. Only attachments declares a cascade.
const char* kModel = R"({"entities": [
  {"name": "Note",
   "attributes": {"title": "string", "created": "date", "rank": "integer", "score": "double",
                  "pinned": "boolean", "blob": "binary"},
   "relationships": {"attachments": {"destination": "Attachment", "toMany": true, "inverse": "note",
                                     "deleteRule": "cascade"},
                     "tags": {"destination": "Tag", "toMany": true, "inverse": "notes"}}},
  {"name": "Attachment", "attributes": {"name": "string"},
   "relationships": {"note": {"destination": "Note", "inverse": "attachments"}}},
  {"name": "Tag", "attributes": {"name": "string"},
   "relationships": {"notes": {"destination": "Note", "toMany": true, "inverse": "tags"}}}
]})";

// Written into the store's metadata and also used to build object IDs by hand, so both must stay
// the same value for lookups to reach this store.
const char* kUUID = "6F1C2D3E-AAAA-4BBB-8CCC-0123456789AB";

// Writes a store in the platform's layout by hand, as an earlier version of the app left it.
// Entity numbers are given alphabetically, as the platform does: Attachment 1, Note 2, Tag 3.
void exec(sqlite3* db, const std::string& sql) {
  // sqlite3_exec runs a whole semicolon-separated script and stops at the first error. The ASSERT
  // leaves only this helper, which must therefore return void; the caller carries on.
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << sql;
}

// The directory must exist already, since SQLite creates the file but not its parents. The
// connection is closed before returning, so callers can alter or open the file on their own.
fs::path writeStore(const fs::path& dir) {
  fs::path path = dir / "Notes.sqlite";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Inserts are positional, so the values follow the column order here, not the model's: note 1
  // has rank 5, pinned 1, created 86400.5, score 2.5. Attachments 1 and 2 belong to note 1,
  // attachment 3 to note 2. Note 1 carries tags 1 and 2, note 2 carries tag 2, and note 3 has no
  // links at all, which gives the empty case.
  exec(db, R"(
    CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
    CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
    CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZRANK INTEGER, ZPINNED INTEGER,
                        ZCREATED TIMESTAMP, ZSCORE FLOAT, ZTITLE VARCHAR, ZBLOB BLOB);
    CREATE TABLE ZATTACHMENT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNOTE INTEGER, ZNAME VARCHAR);
    CREATE TABLE ZTAG (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNAME VARCHAR);
    CREATE TABLE Z_2TAGS (Z_2NOTES INTEGER, Z_3TAGS INTEGER, PRIMARY KEY (Z_2NOTES, Z_3TAGS));
    INSERT INTO Z_PRIMARYKEY VALUES (1, 'Attachment', 0, 3), (2, 'Note', 0, 3), (3, 'Tag', 0, 2);
    INSERT INTO ZNOTE VALUES (1, 2, 1, 5, 1, 86400.5, 2.5, 'first', x'0102');
    INSERT INTO ZNOTE VALUES (2, 2, 1, NULL, 0, 172800, NULL, 'second', NULL);
    INSERT INTO ZNOTE VALUES (3, 2, 1, 1, 0, NULL, NULL, 'third', NULL);
    INSERT INTO ZATTACHMENT VALUES (1, 1, 1, 1, 'a1'), (2, 1, 1, 1, 'a2'), (3, 1, 1, 2, 'b1');
    INSERT INTO ZTAG VALUES (1, 3, 1, 'red'), (2, 3, 1, 'blue');
    INSERT INTO Z_2TAGS VALUES (1, 1), (1, 2), (2, 2);
  )");
  exec(db, std::string("INSERT INTO Z_METADATA VALUES (1, '") + kUUID + "', NULL)");
  sqlite3_close(db);
  return path;
}

// Reads through its own connection, so it sees what was committed to the file, not what the
// context believes. A statement that fails or yields no row gives -1, which cannot be mistaken for
// an empty table's 0.
long long count(const fs::path& store, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(store.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  // The value is copied out before finalizing, and the statement is finalized before the close
  // because sqlite3_close refuses a connection with statements still open.
  long long n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

NSManagedObjectModelPtr model() {
  auto value = PlistValue::fromJSONString(kModel, false);
  auto m = NSManagedObjectModel::modelWithValue(*value);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().message);
  return *m;
}

// GoogleTest builds a new fixture for each test, so every test starts from the same rows and
// deletions in one cannot affect another.
class CoreDataStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file has to be written before it is added, because the coordinator opens existing stores
    // only.
    store = writeStore(home.scratch());
    coordinator = std::make_shared<NSPersistentStoreCoordinator>(model());
    auto added = coordinator->addPersistentStoreWithTypeURL(NSSQLiteStoreType, URL::fileURLWithPath(store.string()));
    ASSERT_TRUE(added.ok()) << added.error().message;
    context = std::make_shared<NSManagedObjectContext>(NSManagedObjectContextConcurrencyType::PrivateQueue);
    context->setPersistentStoreCoordinator(coordinator);
  }
  // Goes through the context, so repeated calls for one row give the same object. A failed lookup
  // is recorded as a test failure and gives nullptr.
  NSManagedObjectPtr note(long long pk) {
    auto object = context->existingObjectWithID({kUUID, "Note", pk});
    EXPECT_TRUE(object.ok());
    return object.ok() ? *object : nullptr;
  }
  // Keeps the order of the input, so comparisons check order as well as content. It suits
  // attachments and tags; a Note has a title instead of a name.
  std::vector<std::string> names(const std::vector<NSManagedObjectPtr>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(*o->valueForKey("name").asString());
    return out;
  }

  // Declared first and so destroyed last, after the context and coordinator that use a file
  // beneath it.
  TempHome home;
  fs::path store;
  NSPersistentStoreCoordinatorPtr coordinator;
  NSManagedObjectContextPtr context;
};

TEST_F(CoreDataStore, FetchReadsTypedValuesInSortOrder) {
  // False means descending. The created values are 86400.5, 172800 and NULL for notes 1, 2 and 3,
  // so the expected order is second, first, third.
  NSFetchRequest request{"Note", {{"created", false}}};
  auto notes = context->executeFetchRequest(request);
  ASSERT_TRUE(notes.ok()) << notes.error().message;
  ASSERT_EQ(notes->size(), 3u);
  // Descending puts the missing date last, as SQLite orders NULL lowest.
  EXPECT_EQ(*(*notes)[0]->valueForKey("title").asString(), "second");
  EXPECT_EQ(*(*notes)[2]->valueForKey("title").asString(), "third");
  const auto& first = (*notes)[1];
  // One day and half a second after the reference date. A half is exact in binary floating point,
  // so plain equality is enough.
  EXPECT_EQ(first->valueForKey("created").asDate()->timeIntervalSince1970, NSDate::kReferenceDateOffset + 86400.5);
  EXPECT_EQ(*first->valueForKey("rank").asInteger(), 5);
  EXPECT_EQ(*first->valueForKey("score").asReal(), 2.5);
  EXPECT_EQ(*first->valueForKey("pinned").asBool(), true);
  EXPECT_EQ(*first->valueForKey("blob").asData(), (PlistData{1, 2}));
  // Note 2 has a NULL rank, which must come back as null and not as 0.
  EXPECT_TRUE((*notes)[0]->valueForKey("rank").isNull());
  EXPECT_TRUE(first->valueForKey("attachments").isNull()) << "relationships are no attribute values";
  // One object per row and context.
  EXPECT_EQ(note(1).get(), first.get());
}

TEST_F(CoreDataStore, UnknownEntitiesAndKeysAreRefused) {
  // Entities are looked up by model name, so even the real table name ZNOTE is refused. The row
  // count at the end confirms that the embedded DROP never ran.
  for (const char* entity : {"Nope", "ZNOTE", "Note; DROP TABLE ZNOTE", ""}) {
    auto result = context->executeFetchRequest(NSFetchRequest::fetchRequestWithEntityName(entity));
    ASSERT_FALSE(result.ok()) << entity;
    EXPECT_EQ(result.error().code, NSCoreDataError);
  }
  // Prefixed and upper-cased, this key would read ZTITLE DESC, ZRANK, a valid ORDER BY list. The
  // refusal shows that keys are matched against the model first.
  EXPECT_FALSE(context->executeFetchRequest({"Note", {{"title DESC, ZRANK", true}}}).ok());
  EXPECT_EQ(count(store, "SELECT count(*) FROM ZNOTE"), 3);
}

TEST_F(CoreDataStore, RelationshipsOfEveryKind) {
  auto first = note(1);
  auto attachments = first->objectsForKey("attachments");
  ASSERT_TRUE(attachments.ok()) << attachments.error().message;
  EXPECT_EQ(names(*attachments), (std::vector<std::string>{"a1", "a2"}));
  // Following the to-one link back must yield the very object already held, not a second copy of
  // note 1.
  auto owner = (*attachments)[0]->objectForKey("note");
  ASSERT_TRUE(owner.ok());
  EXPECT_EQ(owner->get(), first.get());
  EXPECT_EQ(names(*first->objectsForKey("tags")), (std::vector<std::string>{"red", "blue"}));
  // Reads the join table from the opposite side: tag 2 is linked to notes 1 and 2. A note without
  // join rows gives an empty list below, not an error.
  auto blue = context->existingObjectWithID({kUUID, "Tag", 2});
  EXPECT_EQ((*blue)->objectsForKey("notes")->size(), 2u);
  EXPECT_TRUE(note(3)->objectsForKey("tags")->empty());
  EXPECT_FALSE(first->objectForKey("tags").ok()) << "to-many asked as to-one";
  EXPECT_FALSE(first->objectsForKey("title").ok());
}

TEST_F(CoreDataStore, ObjectURIsRoundTrip) {
  auto first = note(1);
  EXPECT_EQ(first->objectID().URIString(), std::string("x-coredata://") + kUUID + "/Note/p1");
  auto id = coordinator->managedObjectIDForURIRepresentation(first->objectID().URIRepresentation());
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, first->objectID());
  // The placeholder becomes the real UUID, so those cases fail for their own defect and not for a
  // foreign store. p01 is refused although it reads as 1, which leaves one spelling per object,
  // and the last number exceeds the 64-bit signed range.
  for (std::string bad : {"x-coredata://OTHER-UUID/Note/p1", "x-coredata://%s/Nope/p1", "x-coredata://%s/Note/p0",
                          "x-coredata://%s/Note/p-1", "x-coredata://%s/Note/p1x", "x-coredata://%s/Note/1",
                          "x-coredata://%s/Note/p01", "file://%s/Note/p1", "x-coredata://%s/Note/p1?x",
                          "x-coredata://%s/Note/p99999999999999999999"}) {
    if (auto at = bad.find("%s"); at != std::string::npos) bad.replace(at, 2, kUUID);
    auto uri = URL::URLWithString(bad);
    // The text must parse as a URL, so that the refusal comes from the coordinator and not from
    // the URL parser.
    ASSERT_TRUE(uri.has_value()) << bad;
    EXPECT_FALSE(coordinator->managedObjectIDForURIRepresentation(*uri).has_value()) << bad;
  }
  // A well-formed ID without a row is a different failure: the lookup reports an integrity error.
  auto missing = context->existingObjectWithID({kUUID, "Note", 42});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, NSManagedObjectReferentialIntegrityError);
}

TEST_F(CoreDataStore, SaveDeletesWithCascadeJoinRowsAndLinks) {
  // Only marks the object. The file is untouched until save, though fetches already leave the note
  // out.
  context->deleteObject(note(1));
  EXPECT_TRUE(context->hasChanges());
  EXPECT_EQ(context->executeFetchRequest({"Note", {}})->size(), 2u) << "pending deletions are not fetched";
  ASSERT_TRUE(context->save().ok());
  EXPECT_FALSE(context->hasChanges());
  // Deleting note 1 takes attachments 1 and 2 with it, leaving attachment 3, and removes join rows
  // (1,1) and (1,2), leaving (2,2).
  EXPECT_EQ(count(store, "SELECT count(*) FROM ZNOTE"), 2);
  EXPECT_EQ(count(store, "SELECT count(*) FROM ZATTACHMENT"), 1) << "attachments cascade";
  EXPECT_EQ(count(store, "SELECT count(*) FROM Z_2TAGS"), 1);
  EXPECT_EQ(count(store, "SELECT count(*) FROM ZTAG"), 2) << "tags are only unlinked";

  context->deleteObject(note(2));
  ASSERT_TRUE(context->save().ok());
  EXPECT_EQ(count(store, "SELECT count(*) FROM ZATTACHMENT"), 0);
  EXPECT_EQ(count(store, "SELECT count(*) FROM Z_2TAGS"), 0);
}

TEST_F(CoreDataStore, FailedSaveChangesNothing) {
  // A row that cannot be deleted in the middle of the work: the whole save must roll back.
  sqlite3* db = nullptr;
  sqlite3_open(store.c_str(), &db);
  // The trigger is stored in the file, so the coordinator's open connection obeys it too. ABORT
  // undoes only the failing statement and keeps the transaction open, so the deletes before it
  // disappear only if the coordinator rolls back.
  exec(db, "CREATE TRIGGER keep BEFORE DELETE ON ZATTACHMENT WHEN OLD.Z_PK = 2 BEGIN SELECT RAISE(ABORT, 'kept'); END");
  sqlite3_close(db);
  context->deleteObject(note(1));
  auto saved = context->save();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().code, NSPersistentStoreSaveError);
  // The deletion stays pending after a failed save, so the caller can try again or drop it with
  // rollback.
  EXPECT_TRUE(context->hasChanges());
  EXPECT_EQ(count(store, "SELECT count(*) FROM ZNOTE"), 3);
  EXPECT_EQ(count(store, "SELECT count(*) FROM ZATTACHMENT"), 3);
  EXPECT_EQ(count(store, "SELECT count(*) FROM Z_2TAGS"), 3);
  context->rollback();
  EXPECT_FALSE(note(1)->isDeleted());
}

TEST_F(CoreDataStore, ObjectsOutliveTheirContextForValuesOnly) {
  auto first = note(1);
  // Attribute values stay readable from the object itself, while following a relationship needs
  // the context and so returns an error.
  context.reset();
  EXPECT_EQ(*first->valueForKey("title").asString(), "first");
  EXPECT_FALSE(first->objectsForKey("tags").ok());
}

struct CoreDataOpen : ::testing::Test {
  // Uses a new coordinator each time because one accepts only a single store; its destruction on
  // return also ends its use of the file.
  Result<void> open(const fs::path& path) {
    NSPersistentStoreCoordinator coordinator(model());
    auto added = coordinator.addPersistentStoreWithTypeURL(NSSQLiteStoreType, URL::fileURLWithPath(path.string()));
    EXPECT_EQ(coordinator.hasStore(), added.ok());
    return added;
  }
  TempHome home;
};

TEST_F(CoreDataOpen, StoresThatCannotBeReadAreRefused) {
  fs::path dir = home.scratch();
  auto missing = open(dir / "missing.sqlite");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, NSPersistentStoreOpenError);
  EXPECT_FALSE(fs::exists(dir / "missing.sqlite")) << "a store is never created";

  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before it is opened as a store.
  std::ofstream(dir / "junk.sqlite") << "not a database at all, just some text";
  EXPECT_EQ(open(dir / "junk.sqlite").error().code, NSPersistentStoreOpenError);

  // Each statement breaks one thing in an otherwise valid store. Metadata damage counts as an open
  // error, including a UUID with a slash, which would add a segment to object URIs; a lost entity,
  // column or join table counts as a schema mismatch.
  struct Case { const char* change; long code; } cases[] = {
      {"DELETE FROM Z_METADATA", NSPersistentStoreOpenError},
      {"UPDATE Z_METADATA SET Z_UUID = 'a/b'", NSPersistentStoreOpenError},
      {"DELETE FROM Z_PRIMARYKEY WHERE Z_NAME = 'Tag'", NSPersistentStoreIncompatibleSchemaError},
      {"ALTER TABLE ZNOTE DROP COLUMN ZSCORE", NSPersistentStoreIncompatibleSchemaError},
      {"DROP TABLE Z_2TAGS", NSPersistentStoreIncompatibleSchemaError},
  };
  for (const auto& c : cases) {
    // The store's file name is fixed, so each case needs its own directory. Several cases share a
    // code, and the hash of the statement tells them apart.
    fs::path sub = dir / std::to_string(c.code) / std::to_string(std::hash<std::string>{}(c.change));
    fs::create_directories(sub);
    fs::path path = writeStore(sub);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    exec(db, c.change);
    sqlite3_close(db);
    auto result = open(path);
    ASSERT_FALSE(result.ok()) << c.change;
    EXPECT_EQ(result.error().code, c.code) << c.change << ": " << result.error().message;
  }
  // The unaltered store opens, which shows that the failures above come from the changes and not
  // from the base layout.
  EXPECT_TRUE(open(writeStore(dir)).ok());
}

TEST(CoreDataModel, InvalidModelsAreRefused) {
  // In order: no entities, a space in a name, a duplicate entity, an unsupported type, a quote
  // inside a key, a destination that does not exist, and an inverse that does not point back.
  // Names matter because SQL identifiers are built from them.
  const char* models[] = {
      R"({})",
      R"({"entities": [{"name": "A B"}]})",
      R"({"entities": [{"name": "A"}, {"name": "A"}]})",
      R"({"entities": [{"name": "A", "attributes": {"x": "float"}}]})",
      R"({"entities": [{"name": "A", "attributes": {"x\"y": "string"}}]})",
      R"({"entities": [{"name": "A", "relationships": {"b": {"destination": "B", "inverse": "a"}}}]})",
      R"({"entities": [{"name": "A", "relationships": {"b": {"destination": "B", "inverse": "a"}}},
                      {"name": "B", "relationships": {"a": {"destination": "A", "inverse": "other"}}}]})",
  };
  for (const char* text : models) {
    auto value = PlistValue::fromJSONString(text, false);
    auto m = NSManagedObjectModel::modelWithValue(*value);
    ASSERT_FALSE(m.ok()) << text;
    EXPECT_EQ(m.error().code, NSPersistentStoreInvalidTypeError);
  }
  EXPECT_FALSE(NSManagedObjectModel::modelWithContentsOfFile("/nonexistent/model.momd").ok());
}

}  // namespace
