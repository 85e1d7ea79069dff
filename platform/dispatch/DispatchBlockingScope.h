// platform/dispatch/DispatchBlockingScope.h — tells the thread pool that the calling thread is
// about to wait for something outside the dispatch layer (a socket, a child process), so the pool
// starts another worker rather than letting queued work starve behind the wait.
#pragma once

#include <memory>

class DispatchBlockingScope {
 public:
  // Marks the calling thread as blocked until the scope ends; no effect off the pool's workers.
  DispatchBlockingScope();
  ~DispatchBlockingScope();
  DispatchBlockingScope(const DispatchBlockingScope&) = delete;
  DispatchBlockingScope& operator=(const DispatchBlockingScope&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
