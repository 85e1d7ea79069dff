// platform/foundation/NSUserDefaults.h — the app's settings: a persistent domain kept in a JSON
// file, over a registration domain that lives in memory only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/PlistValue.h"

// Reads look in the persistent domain first, then in the registration domain. All members are
// thread-safe.
//
// Several runs of the program may share one defaults file, so a write never puts back a copy read
// earlier. Every change (a set, a removal, an update) is written through at once in one step, made
// while holding the file's coordinated write lock (NSFileCoordinator: the in-process lock of the
// path plus an exclusive flock on its lock file, which every run honours):
//   1. the file is read again;
//   2. only the keys this object changed since its last successful write are applied to what was
//      read (a set replaces the key, a removal deletes it, an update is run again on the value
//      just read), every other key stays as the other runs left it;
//   3. the result is written atomically (NSFileManager::writeDataAtomically) — or nothing is
//      written when it equals what was read;
//   4. the result becomes this object's persistent domain, so this run also sees what the others
//      saved.
// Two runs changing different keys, or different parts of one value through updateObjectForKey,
// both keep their change. Two runs setting the same key whole: the later write wins.
//
// A write that cannot be made (the lock was not had in time, the disk refused) keeps this
// object's changes pending: reads here see them, and the next write or synchronize() applies
// exactly them again onto the file as it is then.
//
// Reads serve the in-memory copy, refreshed without a lock whenever the file's identity, size or
// modification time changed (writes replace the file by rename, so a read sees one run's whole
// write or the previous one, never a part). A concurrent run's change is seen by the next read
// after it was written; this object's pending changes stay overlaid on what was read.
//
// A defaults file that cannot be parsed (when first read, or when read again to write) is logged
// as an error and moved aside to "<file name>.corrupt-<UTC timestamp>"; the object then goes on
// from the last contents it read (empty on first read). If it cannot be moved aside, the object
// works in memory and refuses to write (synchronize() returns false) rather than overwrite it.
class NSUserDefaults {
 public:
  // The bundle identifier naming the standard defaults file.
  static constexpr const char* kBundleIdentifier = "com.halvorix.Skanvo";

  // The shared defaults, backed by AppHome::preferencesDirectory()/"com.halvorix.Skanvo.json".
  static std::shared_ptr<NSUserDefaults> standardUserDefaults();
  // Drops the shared instance so that the next standardUserDefaults() reads the file again under
  // the current app home (tests switch SKANVO_HOME). Holders of the old instance keep it.
  static void resetStandardUserDefaults();

  // Defaults backed by the JSON file at `file` (read now if it exists; created on first write).
  explicit NSUserDefaults(std::filesystem::path file);

  NSUserDefaults(const NSUserDefaults&) = delete;
  NSUserDefaults& operator=(const NSUserDefaults&) = delete;

  // Adds `defaults` to the registration domain (merged over earlier registrations). Never written.
  void registerDefaults(const PlistDictionary& defaults);

  // The value for `key`: the persistent one, else the registered one, else null.
  PlistValue objectForKey(const std::string& key) const;
  // Stores `value` under `key` in the persistent domain; a null value removes the key.
  void setObjectForKey(const PlistValue& value, const std::string& key);
  void removeObjectForKey(const std::string& key);
  // Stores every value of `values` (null ones remove their keys) with one write of the file:
  // settings that change together reach the disk together, at the cost of one flush.
  void setValuesForKeys(const PlistDictionary& values);
  // The read-modify-write for a value holding a whole structure (a dictionary of entries, a
  // list): under the file's write lock, `change` receives the value stored for `key` as just read
  // from the file (null when absent; the registration domain is not consulted) and returns the
  // value to store (null removes the key). Another run's edits to other parts of the value are
  // kept. `change` may be run more than once — again on a later write when this one could not be
  // made, and on reads that see another run's write while this change is pending — so it must
  // apply one edit to whatever it is given and must not call this object. Returns the value now
  // held for `key` (the change applied, whether or not it reached the file yet).
  using Change = std::function<PlistValue(const PlistValue& current)>;
  PlistValue updateObjectForKey(const std::string& key, const Change& change);

  // Typed reads. An absent key, or a value that does not convert, reads as false / 0 / nullopt.
  // Numbers convert among bool, integer and real; a string reads as a number or bool when it
  // holds one ("12", "3.5", "YES"/"true"/"NO"/"false").
  bool boolForKey(const std::string& key) const;
  long integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;  // numbers read as text
  std::optional<PlistArray> arrayForKey(const std::string& key) const;
  std::optional<PlistDictionary> dictionaryForKey(const std::string& key) const;
  std::optional<PlistData> dataForKey(const std::string& key) const;

  void setBoolForKey(bool value, const std::string& key);
  void setIntegerForKey(long value, const std::string& key);
  void setDoubleForKey(double value, const std::string& key);
  void setFloatForKey(float value, const std::string& key);

  // Writes this object's pending changes (those of a write that failed or was refused) as every
  // write does, or, with none pending, reads in what other runs saved. True when the file holds
  // every change made here.
  bool synchronize();

  // Registration domain overlaid by the persistent domain.
  PlistDictionary dictionaryRepresentation() const;

  // The number of times the defaults file has been written by this object.
  std::uint64_t writeCount() const;

  // The file backing these defaults.
  const std::filesystem::path& filePath() const { return file_; }

  // How long a write waits for another run's write to finish before it is left pending
  // (NSFileCoordinator::kDefaultTimeout unless set).
  void setLockTimeout(std::chrono::milliseconds timeout);

 private:
  // Which file the in-memory copy was read from: a write by rename gives a new inode, a rewrite in
  // place a new size or time.
  struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::timespec modified{};
    bool operator==(const FileStamp& other) const;
  };
  static FileStamp stampOf(const std::filesystem::path& file);

  // This object's change to one key since its last successful write: a set or removal (`value`,
  // null for a removal) and the updates made after it, in order.
  struct PendingChange {
    std::optional<PlistValue> value;
    std::vector<Change> updates;
  };

  void loadLocked();
  // Reads the file again when it changed since it was last read or written here (for reads).
  void refreshLocked() const;
  // `base` with every pending change applied.
  PlistDictionary withPendingLocked(PlistDictionary base) const;
  // Writes the pending changes as the header describes; true when none are left pending.
  bool writePending();
  bool mergeAndWriteLocked();
  // Records a set or removal of `key`; true when it changes what this object holds.
  bool storeLocked(const std::string& key, const PlistValue& value);

  const std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards everything below; taken inside the file's write lock, never around it
  mutable PlistDictionary stored_;      // the file as last read or written by this object
  mutable PlistDictionary persistent_;  // stored_ with pending_ applied: what reads see
  mutable FileStamp stamp_;             // the file that stored_ was read from or written to
  std::map<std::string, PendingChange> pending_;
  PlistDictionary registration_;
  bool writesRefused_ = false;  // a corrupt file could not be moved aside; never overwrite it
  std::uint64_t writeCount_ = 0;
  std::chrono::milliseconds lockTimeout_;
};
