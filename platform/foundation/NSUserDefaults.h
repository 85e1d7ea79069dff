// platform/foundation/NSUserDefaults.h — the app's settings: a persistent domain kept in a JSON
// file, over a registration domain that lives in memory only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/PlistValue.h"

// Reads look in the persistent domain first, then in the registration domain. Every change to the
// persistent domain is written through at once, atomically (NSFileManager::writeDataAtomically);
// setting a value equal to the stored one writes nothing. All members are thread-safe.
//
// A defaults file that cannot be parsed is logged as an error and moved aside to
// "<file name>.corrupt-<UTC timestamp>"; the object then starts from an empty persistent domain.
// If it cannot be moved aside, the object works in memory and refuses to write (synchronize()
// returns false) rather than overwrite it.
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

  // Writes the persistent domain to disk if the last write failed or was refused. True when the
  // file holds the current persistent domain.
  bool synchronize();

  // Registration domain overlaid by the persistent domain.
  PlistDictionary dictionaryRepresentation() const;

  // The number of times the defaults file has been written by this object.
  std::uint64_t writeCount() const;

  // The file backing these defaults.
  const std::filesystem::path& filePath() const { return file_; }

 private:
  void loadLocked();
  bool writeLocked();
  // Changes `key` in memory; true when that is a change.
  bool storeLocked(const std::string& key, const PlistValue& value);

  const std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards everything below
  PlistDictionary persistent_;
  PlistDictionary registration_;
  bool dirty_ = false;          // persistent_ differs from the file (a write failed or was refused)
  bool writesRefused_ = false;  // a corrupt file could not be moved aside; never overwrite it
  std::uint64_t writeCount_ = 0;
};
