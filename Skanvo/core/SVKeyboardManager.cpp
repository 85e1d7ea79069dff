/*
 * Keeps one process-wide set of class names behind a lock; duplicates collapse, and readers get a
 * copy they can walk unlocked.
 */
#include "Skanvo/core/SVKeyboardManager.h"

SVKeyboardManager& SVKeyboardManager::sharedManager() {
  static SVKeyboardManager shared;
  return shared;
}

void SVKeyboardManager::addToolbarPreviousNextAllowedClass(const std::string& className) {
  std::lock_guard lock(mutex_);
  allowed_.insert(className);
}

std::set<std::string> SVKeyboardManager::toolbarPreviousNextAllowedClasses() const {
  std::lock_guard lock(mutex_);
  return allowed_;
}
