// platform/foundation/NSObject.h — the root of objects that can carry extra values attached from
// outside (associated objects). The values live and die with the object.
#pragma once

#include <any>
#include <map>
#include <mutex>
#include <string>

class NSObject {
 public:
  NSObject() = default;
  NSObject(const NSObject&) {}  // a copy is a new object: it carries no associated values
  NSObject& operator=(const NSObject&) { return *this; }
  virtual ~NSObject() = default;

  // Stores `value` under `key` (atomic: safe from any thread). An empty value removes the key.
  void setAssociatedObject(const std::string& key, std::any value) {
    std::lock_guard lock(associatedMutex_);
    if (value.has_value()) associated_[key] = std::move(value);
    else associated_.erase(key);
  }
  // The value under `key`, or an empty value.
  std::any associatedObject(const std::string& key) const {
    std::lock_guard lock(associatedMutex_);
    auto it = associated_.find(key);
    return it == associated_.end() ? std::any() : it->second;
  }

 private:
  mutable std::mutex associatedMutex_;  // guards associated_
  std::map<std::string, std::any> associated_;
};
