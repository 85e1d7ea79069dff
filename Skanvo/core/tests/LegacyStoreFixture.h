// Writes small stores of the older versions by hand, in the platform's SQLite layout, with their
// page image files, so the reader and the conversion are checked against that layout itself.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/NSDate.h"
#include "platform/graphics/Bitmap.h"
#include "platform/imageio/ImageIO.h"

namespace legacy_fixture {

namespace fs = std::filesystem;

// The constructor stores this in Z_METADATA. Object IDs carry it as their store part, so tests use
// it to build IDs and URIs for rows they inserted.
inline constexpr const char* kStoreUUID = "3C1F0E2A-9B7D-4E55-8A10-5D6C7B8A9F01";

// A JPEG of w × h in one grey level.
inline std::vector<uint8_t> jpegBytes(int w, int h, uint32_t grey = 128) {
  // One level for all three channels. Different levels give files with different bytes, which lets
  // a test tell an original from an enhanced image.
  auto bitmap = Bitmap::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) (*bitmap)->setPixel(x, y, SKComposeRGBA(grey, grey, grey, 255));
  return *SKEncodeJPEG(**bitmap, 0.9);
}

inline void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // An output stream does not create folders, so the parents are made first.
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // when the function returns.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Content of one ZIMAGE row. An unset coordinate or an empty thumbnail is stored as NULL, but a
// width or height of 0 is stored as 0.
struct ImageSpec {
  std::string directory;
  double width = 0, height = 0;
  std::optional<double> latitude, longitude;
  std::vector<uint8_t> thumbnail;
};

// Describes a row only; the image files themselves have to be written separately.
inline ImageSpec img(std::string directory, double width = 0, double height = 0, std::optional<double> latitude = {},
                     std::optional<double> longitude = {}, std::vector<uint8_t> thumbnail = {}) {
  return ImageSpec{std::move(directory), width, height, latitude, longitude, std::move(thumbnail)};
}

// Holds one open connection for its whole life. No transaction is begun, so each statement commits
// by itself and a row is visible to other connections once the call returns. The methods that add
// rows return the new primary key, which later calls take as a link.
class LegacyStoreBuilder {
 public:
  // Entity numbers as the platform gives them, alphabetically: Corners 1, Document 2, Image 3,
  // Page 4, Tag 5.
  explicit LegacyStoreBuilder(const fs::path& path) : path_(path) {
    // SQLite creates a database file that does not exist yet, but not the folder around it.
    fs::create_directories(path.parent_path());
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    // Entity numbers also appear in the names of the join table and its columns: 2 for Document
    // and 5 for Tag. Renumbering the entities would mean renaming those as well. Z_MAX stays 0
    // however many rows are added.
    exec(R"(
      CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
      CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
      CREATE TABLE ZCORNERS (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZPAGE INTEGER,
        ZPOINTX1 FLOAT, ZPOINTX2 FLOAT, ZPOINTX3 FLOAT, ZPOINTX4 FLOAT,
        ZPOINTY1 FLOAT, ZPOINTY2 FLOAT, ZPOINTY3 FLOAT, ZPOINTY4 FLOAT);
      CREATE TABLE ZDOCUMENT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZPAPERSIZE INTEGER,
        ZMODIFIED TIMESTAMP, ZPAPERSIZEHEIGHT FLOAT, ZPAPERSIZEWIDTH FLOAT, ZDIRECTORY VARCHAR, ZNAME VARCHAR,
        ZPASSWORD VARCHAR);
      CREATE TABLE ZIMAGE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZENHANCEDOFPAGE INTEGER,
        ZORIGINALOFPAGE INTEGER, ZHEIGHT FLOAT, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZWIDTH FLOAT,
        ZDIRECTORY VARCHAR, ZTHUMBNAILDATA BLOB);
      CREATE TABLE ZPAGE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNUMBER INTEGER,
        ZPAPERSIZE INTEGER, ZCORNERS INTEGER, ZDOCUMENT INTEGER, ZENHANCED INTEGER, ZORIGINAL INTEGER,
        ZPAPERSIZEHEIGHT FLOAT, ZPAPERSIZEWIDTH FLOAT, ZDIRECTORY VARCHAR);
      CREATE TABLE ZTAG (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNAME VARCHAR);
      CREATE TABLE Z_2TAGS (Z_2DOCUMENTS INTEGER, Z_5TAGS INTEGER, PRIMARY KEY (Z_2DOCUMENTS, Z_5TAGS));
      INSERT INTO Z_PRIMARYKEY VALUES (1, 'Corners', 0, 0), (2, 'Document', 0, 0), (3, 'Image', 0, 0),
                                      (4, 'Page', 0, 0), (5, 'Tag', 0, 0);
    )");
    insert("INSERT INTO Z_METADATA VALUES (1, ?, NULL)", {Value::text(kStoreUUID)});
  }
  // Closing succeeds because insert and count finalize their statements before they return.
  ~LegacyStoreBuilder() { sqlite3_close(db_); }

  // One SQL parameter; kind tells which of the other fields counts. This lets a single list mix
  // types, and a default-made value is NULL.
  struct Value {
    enum Kind { Null, Int, Real, Text, Blob } kind = Null;
    long long i = 0;
    double d = 0;
    std::string s;
    std::vector<uint8_t> b;
    static Value null() { return {}; }
    static Value integer(long long v) { Value x; x.kind = Int; x.i = v; return x; }
    static Value real(double v) { Value x; x.kind = Real; x.d = v; return x; }
    static Value text(std::string v) { Value x; x.kind = Text; x.s = std::move(v); return x; }
    static Value blob(std::vector<uint8_t> v) { Value x; x.kind = Blob; x.b = std::move(v); return x; }
  };
  template <typename T>
  static Value opt(const std::optional<T>& v) {
    if (!v) return Value::null();
    // The choice is made at compile time because the unused branches would not compile: a string
    // cannot be made from a number, for example.
    if constexpr (std::is_same_v<T, std::string>) return Value::text(*v);
    else if constexpr (std::is_floating_point_v<T>) return Value::real(*v);
    else return Value::integer(*v);
  }

  long long document(const std::optional<std::string>& name, const std::string& directory,
                     std::optional<NSDate> modified = std::nullopt, std::optional<std::string> password = std::nullopt,
                     std::optional<long long> paperSize = 2, double width = 0, double height = 0) {
    // The values must follow the column list, which has height before width although the
    // parameters have width first. Dates are stored as seconds since 2001: a date of 1.6e9 since
    // 1970 is written as 621692800.
    return insert("INSERT INTO ZDOCUMENT (Z_ENT, Z_OPT, ZPAPERSIZE, ZMODIFIED, ZPAPERSIZEHEIGHT, ZPAPERSIZEWIDTH, ZDIRECTORY, ZNAME, ZPASSWORD) "
                  "VALUES (2, 1, ?, ?, ?, ?, ?, ?, ?)",
                  {opt(paperSize), modified ? Value::real(modified->timeIntervalSinceReferenceDate()) : Value::null(),
                   Value::real(height), Value::real(width), Value::text(directory), opt(name), opt(password)});
  }

  long long image(const ImageSpec& spec) {
    // The links back to a page are left out here and stay NULL until page() fills them in.
    return insert("INSERT INTO ZIMAGE (Z_ENT, Z_OPT, ZHEIGHT, ZLATITUDE, ZLONGITUDE, ZWIDTH, ZDIRECTORY, ZTHUMBNAILDATA) "
                  "VALUES (3, 1, ?, ?, ?, ?, ?, ?)",
                  {Value::real(spec.height), opt(spec.latitude), opt(spec.longitude), Value::real(spec.width),
                   Value::text(spec.directory), spec.thumbnail.empty() ? Value::null() : Value::blob(spec.thumbnail)});
  }

  // A page of `document`; images and corners are optional. Corners are in original pixels.
  long long page(long long document, std::optional<long long> number, const std::string& directory,
                 std::optional<ImageSpec> original, std::optional<ImageSpec> enhanced,
                 std::optional<std::vector<double>> corners = std::nullopt, std::optional<long long> paperSize = 0,
                 double width = 0, double height = 0) {
    // Pages and images point at each other. The images go in first because the page row needs
    // their keys, and the links back are updated once the page has a key too.
    std::optional<long long> originalPk, enhancedPk, cornersPk;
    if (original) originalPk = image(*original);
    if (enhanced) enhancedPk = image(*enhanced);
    long long pk = insert("INSERT INTO ZPAGE (Z_ENT, Z_OPT, ZNUMBER, ZPAPERSIZE, ZDOCUMENT, ZENHANCED, ZORIGINAL, "
                          "ZPAPERSIZEHEIGHT, ZPAPERSIZEWIDTH, ZDIRECTORY) VALUES (4, 1, ?, ?, ?, ?, ?, ?, ?, ?)",
                          {opt(number), opt(paperSize), Value::integer(document), opt(enhancedPk), opt(originalPk),
                           Value::real(height), Value::real(width), Value::text(directory)});
    // The insert helper runs an UPDATE as well; its return value means nothing then and is
    // ignored.
    if (originalPk) insert("UPDATE ZIMAGE SET ZORIGINALOFPAGE = ? WHERE Z_PK = ?", {Value::integer(pk), Value::integer(*originalPk)});
    if (enhancedPk) insert("UPDATE ZIMAGE SET ZENHANCEDOFPAGE = ? WHERE Z_PK = ?", {Value::integer(pk), Value::integer(*enhancedPk)});
    if (corners) {
      // Expects eight numbers as x1, y1, x2, y2 and so on. The column list below alternates in the
      // same way, so they can be passed on as they are.
      std::vector<Value> values = {Value::integer(pk)};
      for (double c : *corners) values.push_back(Value::real(c));
      cornersPk = insert("INSERT INTO ZCORNERS (Z_ENT, Z_OPT, ZPAGE, ZPOINTX1, ZPOINTY1, ZPOINTX2, ZPOINTY2, ZPOINTX3, "
                         "ZPOINTY3, ZPOINTX4, ZPOINTY4) VALUES (1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         values);
      insert("UPDATE ZPAGE SET ZCORNERS = ? WHERE Z_PK = ?", {Value::integer(*cornersPk), Value::integer(pk)});
    }
    return pk;
  }

  long long tag(long long document, const std::optional<std::string>& name) {
    // Makes a new tag row on each call, even for a name already used; without a name the column is
    // NULL.
    long long pk = insert("INSERT INTO ZTAG (Z_ENT, Z_OPT, ZNAME) VALUES (5, 1, ?)", {opt(name)});
    insert("INSERT INTO Z_2TAGS VALUES (?, ?)", {Value::integer(document), Value::integer(pk)});
    return pk;
  }

  long long count(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    // Gives -1 when there is no row to read. That covers SQL that fails to prepare, since stepping
    // a null statement returns an error code.
    long long n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
  }

  void exec(const std::string& sql) {
    char* message = nullptr;
    // Runs several statements from one string, without parameters. The message is allocated by
    // SQLite and has to go back through sqlite3_free, which accepts null.
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
  }

 private:
  long long insert(const std::string& sql, const std::vector<Value>& values) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    for (size_t i = 0; i < values.size(); ++i) {
      // SQLite numbers parameters from 1, so values[0] is bound to parameter 1.
      int at = static_cast<int>(i + 1);
      const Value& v = values[i];
      switch (v.kind) {
        case Value::Null: sqlite3_bind_null(s, at); break;
        case Value::Int: sqlite3_bind_int64(s, at, v.i); break;
        case Value::Real: sqlite3_bind_double(s, at, v.d); break;
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on the
        // buffer. The explicit length stores the bytes as given.
        case Value::Text: sqlite3_bind_text(s, at, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
        case Value::Blob: sqlite3_bind_blob(s, at, v.b.data(), static_cast<int>(v.b.size()), SQLITE_TRANSIENT); break;
      }
    }
    // A finished INSERT or UPDATE reports DONE; a constraint or trigger error ends up here with
    // SQLite's message.
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db_);
    sqlite3_finalize(s);
    // Z_PK is an INTEGER PRIMARY KEY and so the same as the rowid. It is read at once, before
    // another insert on this connection replaces it.
    return sqlite3_last_insert_rowid(db_);
  }

  fs::path path_;
  sqlite3* db_ = nullptr;
};

}  // namespace legacy_fixture
