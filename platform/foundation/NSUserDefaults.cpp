#include "platform/foundation/NSUserDefaults.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "platform/base/Log.h"
#include "platform/foundation/AppHome.h"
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
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A number written as text ("12", " 3.5"), as the platform's string-to-number reads do.
std::optional<double> numberInText(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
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
    dropped.swap(standardInstance());
  }
  if (dropped) dropped->synchronize();
}

NSUserDefaults::NSUserDefaults(fs::path file) : file_(std::move(file)) {
  std::lock_guard guard(mutex_);
  loadLocked();
}

void NSUserDefaults::loadLocked() {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file_, ec))) return;

  auto bytes = NSFileManager::contentsAtPath(file_);
  if (!bytes) {
    // Unreadable but present: what it holds is unknown, so it must not be overwritten.
    SK_LOG_ERROR("Cannot read the defaults file {}: {}; settings are kept in memory only", file_.string(),
                 bytes.error().message);
    writesRefused_ = true;
    return;
  }
  auto parsed = PlistValue::fromJSONString(std::string(bytes->begin(), bytes->end()));
  if (parsed && parsed->asDictionary()) {
    persistent_ = *parsed->asDictionary();
    return;
  }

  std::string why = parsed ? "it does not hold a dictionary" : parsed.error().message;
  auto aside = NSFileManager::moveItemAsideAtPath(file_, "corrupt");
  if (aside) {
    SK_LOG_ERROR("The defaults file {} is corrupt ({}); it was moved to {} and the defaults start empty",
                 file_.string(), why, aside->string());
    return;
  }
  SK_LOG_ERROR("The defaults file {} is corrupt ({}) and cannot be moved aside ({}); settings are kept in "
               "memory only",
               file_.string(), why, aside.error().message);
  writesRefused_ = true;
}

bool NSUserDefaults::writeLocked() {
  if (writesRefused_) {
    dirty_ = true;
    return false;
  }
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  std::string text = PlistValue(persistent_).toJSONString(true);
  auto written = NSFileManager::writeDataAtomically(file_, std::string_view(text));
  if (!written) {
    SK_LOG_ERROR("Cannot save the defaults: {}", written.error().message);
    dirty_ = true;
    return false;
  }
  ++writeCount_;
  dirty_ = false;
  return true;
}

bool NSUserDefaults::storeLocked(const std::string& key, const PlistValue& value) {
  auto it = persistent_.find(key);
  if (value.isNull()) {
    if (it == persistent_.end()) return false;
    persistent_.erase(it);
  } else {
    if (it != persistent_.end() && sameValue(it->second, value)) return false;
    persistent_[key] = value;
  }
  return true;
}

void NSUserDefaults::registerDefaults(const PlistDictionary& defaults) {
  std::lock_guard guard(mutex_);
  for (const auto& [key, value] : defaults) registration_[key] = value;
}

PlistValue NSUserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard guard(mutex_);
  if (auto it = persistent_.find(key); it != persistent_.end()) return it->second;
  if (auto it = registration_.find(key); it != registration_.end()) return it->second;
  return PlistValue();
}

void NSUserDefaults::setObjectForKey(const PlistValue& value, const std::string& key) {
  std::lock_guard guard(mutex_);
  if (storeLocked(key, value)) writeLocked();
}

void NSUserDefaults::setValuesForKeys(const PlistDictionary& values) {
  std::lock_guard guard(mutex_);
  bool changed = false;
  for (const auto& [key, value] : values) changed |= storeLocked(key, value);
  if (changed) writeLocked();
}

void NSUserDefaults::removeObjectForKey(const std::string& key) { setObjectForKey(PlistValue(), key); }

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

void NSUserDefaults::setBoolForKey(bool value, const std::string& key) { setObjectForKey(PlistValue(value), key); }

void NSUserDefaults::setIntegerForKey(long value, const std::string& key) { setObjectForKey(PlistValue(value), key); }

void NSUserDefaults::setDoubleForKey(double value, const std::string& key) { setObjectForKey(PlistValue(value), key); }

void NSUserDefaults::setFloatForKey(float value, const std::string& key) { setObjectForKey(PlistValue(value), key); }

bool NSUserDefaults::synchronize() {
  std::lock_guard guard(mutex_);
  if (writesRefused_) return false;
  if (dirty_) return writeLocked();
  return true;
}

PlistDictionary NSUserDefaults::dictionaryRepresentation() const {
  std::lock_guard guard(mutex_);
  PlistDictionary merged = registration_;
  for (const auto& [key, value] : persistent_) merged[key] = value;
  return merged;
}

std::uint64_t NSUserDefaults::writeCount() const {
  std::lock_guard guard(mutex_);
  return writeCount_;
}
