/*
 * Turns an object into JSON bytes and back, with the class name stored beside the fields so that
 * reading can choose a factory. Classes must be registered before their archives are read; writing
 * does not consult the registry. Each lookup and change of the registry is made under one mutex.
 */
#include "platform/foundation/NSKeyedArchiver.h"

#include <map>
#include <mutex>

namespace {

constexpr const char* kClassKey = "$class";

std::mutex registryMutex;  // guards factories()
std::map<std::string, NSCoding::Factory>& factories() {
  // Allocated once and not freed, so registrations from static initialisers and lookups during
  // program exit find a live map.
  static auto* registry = new std::map<std::string, NSCoding::Factory>();
  return *registry;
}

NSError corrupt(const std::string& why) {
  return NSError(kSKCocoaErrorDomain, NSFileReadCorruptFileError,
                 "The archive couldn't be read because it isn't in the correct format: " + why + ".");
}

}  // namespace

void NSCoding::registerClass(const std::string& className, Factory factory) {
  std::lock_guard guard(registryMutex);
  factories()[className] = std::move(factory);
}

bool NSCoding::isClassRegistered(const std::string& className) {
  std::lock_guard guard(registryMutex);
  return factories().count(className) != 0;
}

PlistData NSKeyedArchiver::archivedDataWithRootObject(const NSCoding& object) {
  PlistDictionary fields;
  object.encodeWithCoder(fields);
  // Set after encodeWithCoder, so the class name wins over a field that used the same key.
  fields[kClassKey] = object.className();
  std::string text = PlistValue(std::move(fields)).toJSONString();
  return PlistData(text.begin(), text.end());
}

Result<std::shared_ptr<NSCoding>> NSKeyedUnarchiver::unarchiveObjectWithData(const PlistData& data) {
  auto parsed = PlistValue::fromJSONString(std::string(data.begin(), data.end()));
  if (!parsed) return corrupt("it is not JSON");
  const PlistDictionary* fields = parsed->asDictionary();
  if (!fields) return corrupt("it does not hold an object");
  const std::string* className = (*parsed)[kClassKey].asString();
  if (!className) return corrupt("it names no class");

  NSCoding::Factory factory;
  {
    std::lock_guard guard(registryMutex);
    auto it = factories().find(*className);
    if (it == factories().end())
      return NSError(kSKCocoaErrorDomain, NSFileReadCorruptFileError,
                     "The archive couldn't be read because its class \"" + *className + "\" is unknown.");
    // Copied out so that the factory runs without the lock: it may unarchive nested objects or
    // register classes, which would deadlock on this non-recursive mutex.
    factory = it->second;
  }
  PlistDictionary objectFields = *fields;
  objectFields.erase(kClassKey);
  std::shared_ptr<NSCoding> object = factory(objectFields);
  if (!object) return corrupt("the fields of \"" + *className + "\" are not usable");
  return object;
}
