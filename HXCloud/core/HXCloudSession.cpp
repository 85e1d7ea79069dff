/*
 * Reads and replaces a session's two weakly held delegates under one mutex, so a delegate can be
 * swapped while an answer is on its way; a getter returns a strong pointer, or null once the
 * object is gone.
 */
#include "HXCloud/core/HXCloudSession.h"

std::shared_ptr<HXCloudSessionDelegate> HXCloudSession::cloudSessionDelegate() const {
  std::lock_guard lock(delegateMutex_);
  return cloudSessionDelegate_.lock();
}

void HXCloudSession::setCloudSessionDelegate(const std::shared_ptr<HXCloudSessionDelegate>& delegate) {
  std::lock_guard lock(delegateMutex_);
  cloudSessionDelegate_ = delegate;
}

std::shared_ptr<HXCloudProgressDelegate> HXCloudSession::cloudSessionProgressDelegate() const {
  std::lock_guard lock(delegateMutex_);
  return cloudSessionProgressDelegate_.lock();
}

void HXCloudSession::setCloudSessionProgressDelegate(const std::shared_ptr<HXCloudProgressDelegate>& delegate) {
  std::lock_guard lock(delegateMutex_);
  cloudSessionProgressDelegate_ = delegate;
}
