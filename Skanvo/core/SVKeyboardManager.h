// Skanvo/core/SVKeyboardManager.h — the keyboard-avoidance manager's settings: the container
// classes inside which the keyboard's previous/next buttons move between text fields.
#pragma once

#include <mutex>
#include <set>
#include <string>

class SVKeyboardManager {
 public:
  static SVKeyboardManager& sharedManager();
  // Lets previous/next navigation run between text fields inside views of `className`.
  void addToolbarPreviousNextAllowedClass(const std::string& className);
  std::set<std::string> toolbarPreviousNextAllowedClasses() const;

 private:
  SVKeyboardManager() = default;
  mutable std::mutex mutex_;  // guards allowed_
  std::set<std::string> allowed_;
};
