/*
 * Keeps settings in a JSON file that several processes may change, and serves reads from a cached
 * copy. A read looks at the file's stamp and loads it again when that differs. A setter records
 * its change in pending_, then writePending takes the file lock, rereads the file, replays the
 * pending changes over it and replaces it. persistent_ is thus the last file contents (stored_)
 * with pending_ applied, and registration_ is a fallback kept in memory. Methods ending in
 * "Locked" expect mutex_ to be held.
 */
#include "platform/foundation/NSUserDefaults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include <sys/stat.h>

#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileCoordinator.h"
#include "platform/foundation/NSFileManager.h"

namespace fs = std::filesystem;

namespace {

std::mutex standardMutex;  // guards standardInstance
std::shared_ptr<NSUserDefaults>& standardInstance() {
  static auto* instance = new std::shared_ptr<NSUserDefaults>();
  return *instance;
}

// Same kind and same value: storing 1 over true is a change, even though they compare equal.
bool sameValue(const PlistValue& a, const PlistValue& b) { return a.kind() == b.kind() && a == b; }

std::string lowered(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative char values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A number written as text ("12", " 3.5"), as the platform's string-to-number reads do.
std::optional<double> numberInText(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(begin, &end);
  // Text after the number is ignored, so "12abc" reads as 12. Text without a leading number,
  // values out of range such as "1e999", and "inf" or "nan" give nothing.
  if (end == begin || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The defaults file as read from disk.
struct StoredFile {
  enum class State { Missing, Read, Unreadable, Corrupt } state = State::Missing;
  PlistDictionary contents;  // when Read
  std::string why;           // when Unreadable or Corrupt
};

StoredFile readStoredFile(const fs::path& file) {
  StoredFile result;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present instead of as a
  // missing file.
  if (!fs::exists(fs::symlink_status(file, ec))) return result;
  auto bytes = NSFileManager::contentsAtPath(file);
  if (!bytes) {
    result.state = StoredFile::State::Unreadable;
    result.why = bytes.error().message;
    return result;
  }
  auto parsed = PlistValue::fromJSONString(std::string(bytes->begin(), bytes->end()));
  // Valid JSON of another shape, such as "[1, 2]", falls through to Corrupt too.
  if (parsed && parsed->asDictionary()) {
    result.state = StoredFile::State::Read;
    result.contents = *parsed->asDictionary();
    return result;
  }
  result.state = StoredFile::State::Corrupt;
  result.why = parsed ? "it does not hold a dictionary" : parsed.error().message;
  return result;
}

// Moves a corrupt defaults file aside; false (logged) when it cannot be moved and so must not be
// overwritten.
bool moveCorruptFileAside(const fs::path& file, const std::string& why, const char* andThen) {
  // `andThen` completes the log sentence with what the caller does next.
  auto aside = NSFileManager::moveItemAsideAtPath(file, "corrupt");
  if (aside) {
    SK_LOG_ERROR("The defaults file {} is corrupt ({}); it was moved to {} and {}", file.string(), why,
                 aside->string(), andThen);
    return true;
  }
  SK_LOG_ERROR("The defaults file {} is corrupt ({}) and cannot be moved aside ({}); settings are kept in "
               "memory only",
               file.string(), why, aside.error().message);
  return false;
}

}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
  std::lock_guard guard(standardMutex);
  auto& instance = standardInstance();
  if (!instance)
    instance = std::make_shared<NSUserDefaults>(AppHome::preferencesDirectory() /
                                                (std::string(kBundleIdentifier) + ".json"));
  return instance;
}

void NSUserDefaults::resetStandardUserDefaults() {
  std::shared_ptr<NSUserDefaults> dropped;
  {
    std::lock_guard guard(standardMutex);
    // Only the swap happens under standardMutex. The final synchronize can wait for the file lock,
    // and callers of standardUserDefaults should not wait with it. Holders of the old instance
    // keep it alive and usable.
    dropped.swap(standardInstance());
  }
  if (dropped) dropped->synchronize();
}

NSUserDefaults::NSUserDefaults(fs::path file)
    : file_(std::move(file)), lockTimeout_(NSFileCoordinator::kDefaultTimeout) {
  std::lock_guard guard(mutex_);
  loadLocked();
}

// An atomic replacement normally brings a new inode, so it is noticed even when the size and time
// happen to match.
bool NSUserDefaults::FileStamp::operator==(const FileStamp& other) const {
  return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

NSUserDefaults::FileStamp NSUserDefaults::stampOf(const fs::path& file) {
  FileStamp stamp;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modified = info.st_mtim;
  return stamp;
}

// Fills the cache at construction. A missing file leaves it empty. Once writesRefused_ is set,
// changes stay in memory for the life of this object, since nothing clears the flag.
void NSUserDefaults::loadLocked() {
  // The stamp is taken before the read: a write landing in between makes the next read look again.
  stamp_ = stampOf(file_);
  StoredFile file = readStoredFile(file_);
  switch (file.state) {
    case StoredFile::State::Missing: return;
    case StoredFile::State::Read:
      stored_ = std::move(file.contents);
      persistent_ = stored_;
      return;
    case StoredFile::State::Unreadable:
      // Present but unreadable: what it holds is unknown, so it must not be overwritten.
      SK_LOG_ERROR("Cannot read the defaults file {}: {}; settings are kept in memory only", file_.string(),
                   file.why);
      writesRefused_ = true;
      return;
    case StoredFile::State::Corrupt:
      if (!moveCorruptFileAside(file_, file.why, "the defaults start empty")) writesRefused_ = true;
      return;
  }
}

// Const because it changes only the cached view, which read methods need to be current.
void NSUserDefaults::refreshLocked() const {
  FileStamp now = stampOf(file_);
  if (now == stamp_) return;
  // Stored before the outcome is known, so a file that cannot be used is not read again on each
  // call, only after its stamp changes.
  stamp_ = now;
  // A file that went away or does not parse is left to the next write, which settles it under
  // the lock; until then the copy read last still serves.
  StoredFile file = readStoredFile(file_);
  if (file.state != StoredFile::State::Read) return;
  stored_ = std::move(file.contents);
  // Replays unsaved changes over the new contents: with b=2 pending, a file now holding {a:5} is
  // seen as {a:5, b:2}.
  persistent_ = withPendingLocked(stored_);
}

// Applies each pending change to `base`: a set value replaces what the base holds, then the
// updates run in order on the result. With an update adding 1 pending, a base of 8 gives 9; with
// 10 set before that update the result is 11 whatever the base holds. A null result removes the
// key.
PlistDictionary NSUserDefaults::withPendingLocked(PlistDictionary base) const {
  for (const auto& [key, change] : pending_) {
    PlistValue value;
    if (change.value) {
      value = *change.value;
    } else if (auto it = base.find(key); it != base.end()) {
      value = it->second;
    }
    for (const Change& update : change.updates) value = update(value);
    if (value.isNull()) base.erase(key);
    else base[key] = std::move(value);
  }
  return base;
}

// Saves what is pending and returns whether it is settled on disk. mutex_ is released before
// waiting for the file lock, so readers are not held up for the timeout; the order is file lock
// first, then mutex_. False leaves the changes pending.
bool NSUserDefaults::writePending() {
  std::chrono::milliseconds timeout;
  {
    std::lock_guard guard(mutex_);
    if (writesRefused_) return false;
    if (pending_.empty()) return true;
    timeout = lockTimeout_;
  }
  std::error_code ec;
  // The error is dropped because a folder that is still missing makes the save itself fail and be
  // reported.
  fs::create_directories(file_.parent_path(), ec);
  bool written = false;
  NSFileCoordinator coordinator(timeout);
  auto coordinated = coordinator.coordinateWritingItemAtURL(URL::fileURLWithPath(file_.string()), [&](const URL&) {
    std::lock_guard guard(mutex_);
    // Kept apart from `coordinated`, which tells only whether access was granted, not whether the
    // merge succeeded.
    written = mergeAndWriteLocked();
  });
  if (!coordinated) {
    SK_LOG_ERROR("Cannot save the defaults: {}", coordinated.error().message);
    return false;
  }
  return written;
}

// Runs with both the file lock and mutex_ held. The checks from writePending are repeated because
// another thread may have changed the state during the wait.
bool NSUserDefaults::mergeAndWriteLocked() {
  if (writesRefused_) return false;
  if (pending_.empty()) return true;  // another thread wrote them while this one waited for the lock

  // Taken before the read, so a change landing after it shows up as a different stamp later.
  FileStamp before = stampOf(file_);
  StoredFile file = readStoredFile(file_);
  PlistDictionary base;
  bool mustWrite = false;
  switch (file.state) {
    // A deleted file counts as empty: only pending changes are written, and keys read from it
    // earlier do not come back.
    case StoredFile::State::Missing: break;
    case StoredFile::State::Read: base = std::move(file.contents); break;
    case StoredFile::State::Unreadable:
      SK_LOG_ERROR("Cannot save the defaults: the file {} cannot be read again ({}); the changes stay pending",
                   file_.string(), file.why);
      return false;
    case StoredFile::State::Corrupt:
      if (!moveCorruptFileAside(file_, file.why, "the defaults go on from the last contents read")) {
        writesRefused_ = true;
        return false;
      }
      base = stored_;
      // The file has just been moved away, so it must be written even when the merge changes
      // nothing in `base`.
      mustWrite = true;
      break;
  }

  PlistDictionary merged = withPendingLocked(base);
  // Compares JSON text because == treats 1 and true as equal, also inside nested values.
  if (!mustWrite && PlistValue(merged).toJSONString() == PlistValue(base).toJSONString()) {
    // The file already holds every pending change (this run set what it held, or another run
    // made the same change).
    stored_ = std::move(base);
    persistent_ = std::move(merged);
    stamp_ = before;
    pending_.clear();
    return true;
  }

  std::string text = PlistValue(merged).toJSONString(true);
  auto written = NSFileManager::writeDataAtomically(file_, std::string_view(text));
  if (!written) {
    SK_LOG_ERROR("Cannot save the defaults: {}", written.error().message);
    // What the others saved is still worth seeing; this run's changes stay pending over it.
    stored_ = std::move(base);
    persistent_ = std::move(merged);
    stamp_ = before;
    return false;
  }
  ++writeCount_;
  stored_ = merged;
  persistent_ = std::move(merged);
  // Stamps the file just written, so the next read does not load this object's own write again.
  stamp_ = stampOf(file_);
  pending_.clear();
  return true;
}

// Records a set or, for null, a removal, and returns whether it changes the current view. The
// comparison is with persistent_, so a value already pending counts as unchanged as well.
bool NSUserDefaults::storeLocked(const std::string& key, const PlistValue& value) {
  auto it = persistent_.find(key);
  if (value.isNull()) {
    if (it == persistent_.end()) return false;
    persistent_.erase(it);
  } else {
    if (it != persistent_.end() && sameValue(it->second, value)) return false;
    persistent_[key] = value;
  }
  // Replaces the whole entry: updates queued earlier are dropped, as a set overrides their result.
  // Null is kept as a marker so that the key is also removed from the file at the merge.
  pending_[key] = PendingChange{value, {}};
  return true;
}

// Registered values are not written to the file. Registering a key again replaces its earlier
// value.
void NSUserDefaults::registerDefaults(const PlistDictionary& defaults) {
  std::lock_guard guard(mutex_);
  for (const auto& [key, value] : defaults) registration_[key] = value;
}

PlistValue NSUserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard guard(mutex_);
  refreshLocked();
  if (auto it = persistent_.find(key); it != persistent_.end()) return it->second;
  if (auto it = registration_.find(key); it != registration_.end()) return it->second;
  return PlistValue();
}

void NSUserDefaults::setObjectForKey(const PlistValue& value, const std::string& key) {
  bool changed;
  {
    std::lock_guard guard(mutex_);
    refreshLocked();  // "unchanged" means unchanged from what the file holds now
    changed = storeLocked(key, value);
  }
  // An unchanged value starts no write, so it does not retry changes left pending by a failed
  // save; synchronize does.
  if (changed) writePending();
}

void NSUserDefaults::setValuesForKeys(const PlistDictionary& values) {
  bool changed = false;
  {
    std::lock_guard guard(mutex_);
    refreshLocked();
    // |= still calls storeLocked after the first change, where || would skip the remaining keys.
    // The whole batch is then saved in one write.
    for (const auto& [key, value] : values) changed |= storeLocked(key, value);
  }
  if (changed) writePending();
}

// Queues the function itself, not its result, so the merge can run it on the value found under the
// file lock: two processes each adding 1 to 5 end at 7, not 6. `change` therefore runs more than
// once for one call, with mutex_ held, and must depend on nothing but its argument.
PlistValue NSUserDefaults::updateObjectForKey(const std::string& key, const Change& change) {
  {
    std::lock_guard guard(mutex_);
    refreshLocked();
    PlistValue current;
    // A registered default is not consulted: without a stored value `change` receives null.
    if (auto it = persistent_.find(key); it != persistent_.end()) current = it->second;
    PlistValue updated = change(current);
    if (updated.isNull()) persistent_.erase(key);
    else persistent_[key] = std::move(updated);
    pending_[key].updates.push_back(change);
  }
  writePending();
  std::lock_guard guard(mutex_);
  // Read again because the merge may have started from another value than `current`. After a
  // failed save this is still the view with the change applied.
  auto it = persistent_.find(key);
  return it == persistent_.end() ? PlistValue() : it->second;
}

// Afterwards a registered default for the key shows through again.
void NSUserDefaults::removeObjectForKey(const std::string& key) { setObjectForKey(PlistValue(), key); }

// Text counts as true when it is "yes" or "true" in either case, or starts with a nonzero number
// such as "2"; "no" and "0" are false.
bool NSUserDefaults::boolForKey(const std::string& key) const {
  PlistValue value = objectForKey(key);
  if (auto b = value.asBool()) return *b;
  if (const std::string* text = value.asString()) {
    std::string word = lowered(*text);
    if (word == "yes" || word == "true") return true;
    if (auto number = numberInText(*text)) return *number != 0;
  }
  return false;
}

long NSUserDefaults::integerForKey(const std::string& key) const {
  PlistValue value = objectForKey(key);
  if (auto i = value.asInteger()) return static_cast<long>(*i);
  if (const std::string* text = value.asString()) {
    // The bound lies just under the largest 64-bit long, because converting a double outside the
    // range is undefined. The fraction is cut off: "3.9" gives 3.
    if (auto number = numberInText(*text); number && std::fabs(*number) < 9.2e18) return static_cast<long>(*number);
  }
  return 0;
}

double NSUserDefaults::doubleForKey(const std::string& key) const {
  PlistValue value = objectForKey(key);
  if (auto d = value.asReal()) return *d;
  if (const std::string* text = value.asString()) return numberInText(*text).value_or(0.0);
  return 0.0;
}

float NSUserDefaults::floatForKey(const std::string& key) const { return static_cast<float>(doubleForKey(key)); }

// Scalars are turned into text, with true as "1" and 2.0 as "2"; arrays, dictionaries and data
// give nothing.
std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
  PlistValue value = objectForKey(key);
  if (const std::string* text = value.asString()) return *text;
  switch (value.kind()) {
    case PlistValue::Kind::Bool: return *value.asBool() ? "1" : "0";
    case PlistValue::Kind::Integer: return std::to_string(*value.asInteger());
    case PlistValue::Kind::Real: {
      char text[32];
      std::snprintf(text, sizeof text, "%.15g", *value.asReal());
      return std::string(text);
    }
    default: return std::nullopt;
  }
}

// No conversion is tried: a value of another kind gives the same empty result as a missing key.
std::optional<PlistArray> NSUserDefaults::arrayForKey(const std::string& key) const {
  PlistValue value = objectForKey(key);
  if (const PlistArray* array = value.asArray()) return *array;
  return std::nullopt;
}

std::optional<PlistDictionary> NSUserDefaults::dictionaryForKey(const std::string& key) const {
  PlistValue value = objectForKey(key);
  if (const PlistDictionary* dictionary = value.asDictionary()) return *dictionary;
  return std::nullopt;
}

std::optional<PlistData> NSUserDefaults::dataForKey(const std::string& key) const {
  PlistValue value = objectForKey(key);
  if (const PlistData* data = value.asData()) return *data;
  return std::nullopt;
}

// The kind is part of the value, so storing true over an integer 1 is a change and is written.
void NSUserDefaults::setBoolForKey(bool value, const std::string& key) { setObjectForKey(PlistValue(value), key); }

void NSUserDefaults::setIntegerForKey(long value, const std::string& key) { setObjectForKey(PlistValue(value), key); }

void NSUserDefaults::setDoubleForKey(double value, const std::string& key) { setObjectForKey(PlistValue(value), key); }

void NSUserDefaults::setFloatForKey(float value, const std::string& key) { setObjectForKey(PlistValue(value), key); }

// With nothing pending this only picks up what others saved; otherwise it tries the save again. It
// returns false while writes are refused.
bool NSUserDefaults::synchronize() {
  {
    std::lock_guard guard(mutex_);
    if (writesRefused_) return false;
    if (pending_.empty()) {
      refreshLocked();
      return true;
    }
  }
  return writePending();
}

// Applies from the next save on, as one already waiting uses the timeout it copied.
void NSUserDefaults::setLockTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard guard(mutex_);
  lockTimeout_ = timeout;
}

PlistDictionary NSUserDefaults::dictionaryRepresentation() const {
  std::lock_guard guard(mutex_);
  refreshLocked();
  PlistDictionary merged = registration_;
  // Stored values go in last and so win over registered ones.
  for (const auto& [key, value] : persistent_) merged[key] = value;
  return merged;
}

// Counts files actually replaced by this object; failed saves and merges that found nothing to
// change are left out.
std::uint64_t NSUserDefaults::writeCount() const {
  std::lock_guard guard(mutex_);
  return writeCount_;
}
