// platform/dispatch/DispatchSemaphore.h — a counting semaphore (not owned by a thread: any thread
// may signal what another waits for).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

class DispatchSemaphore;
using DispatchSemaphorePtr = std::shared_ptr<DispatchSemaphore>;

class DispatchSemaphore {
 public:
  // A semaphore holding `value` permits (0 for "wait for a signal").
  explicit DispatchSemaphore(long value);

  // Adds one permit and wakes one waiter.
  void signal();
  // Takes one permit, waiting for it when there is none. `timeoutSeconds` is real time; negative
  // waits without limit. Returns false (taking nothing) when the time ran out first.
  bool wait(double timeoutSeconds);

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  long value_;  // guarded by mutex_
};
