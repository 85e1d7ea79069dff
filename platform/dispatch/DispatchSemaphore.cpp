#include "platform/dispatch/DispatchSemaphore.h"

#include <chrono>
#include <cmath>

#include "platform/dispatch/DispatchInternal.h"

DispatchSemaphore::DispatchSemaphore(long value) : value_(value) {}

void DispatchSemaphore::signal() {
  // Notified under the lock: the woken waiter may destroy the semaphore as soon as it returns.
  std::lock_guard lock(mutex_);
  ++value_;
  available_.notify_one();
}

bool DispatchSemaphore::wait(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return value_ > 0; };
  if (!ready()) {
    skdispatch::ThreadPool::BlockingScope blocking;
    if (timeoutSeconds < 0) {
      available_.wait(lock, ready);
    } else {
      if (std::isnan(timeoutSeconds)) timeoutSeconds = 0;
      // Ten years is "no limit" and keeps the conversion from overflowing.
      timeoutSeconds = std::min(timeoutSeconds, 10.0 * 365 * 86400);
      if (!available_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), ready)) return false;
    }
  }
  --value_;
  return true;
}
