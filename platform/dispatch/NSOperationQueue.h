// platform/dispatch/NSOperationQueue.h — operations and a queue that runs them with a limit on
// how many execute at once.
//
// An operation runs once. A synchronous operation does its work in main(); the queue counts it
// finished when main() returns. An asynchronous operation (isAsynchronous() true) overrides
// start(), returns at once, and later calls setFinished(true) — from any thread — when its work
// has ended; until then it holds one of the queue's slots. A finished operation never runs again.
//
// The queue starts operations in the order they were added, each on the global concurrent queue
// of its priority class, and never has more than maxConcurrentOperationCount executing (started,
// not finished). It owns each operation until it has finished. Thread-safe; every member may be
// called from any thread, operations' own calls included.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/DispatchQueue.h"

class NSOperationQueue;

class NSOperation : public std::enable_shared_from_this<NSOperation> {
 public:
  virtual ~NSOperation() = default;

  // True for operations that finish on their own later (override start()).
  virtual bool isAsynchronous() const { return false; }
  bool isExecuting() const { return executing_.load(); }
  bool isFinished() const { return finished_.load(); }

  // Runs the operation. The default marks it executing, runs main(), then marks it finished.
  // Asynchronous operations override it to begin their work and return at once.
  virtual void start();
  // The work of a synchronous operation.
  virtual void main() {}

 protected:
  // Setting these is the operation's own business; the queue observes setFinished(true) (once;
  // later calls change nothing) and frees the operation's slot, on the calling thread.
  void setExecuting(bool executing) { executing_.store(executing); }
  void setFinished(bool finished);

 private:
  friend class NSOperationQueue;
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  std::mutex observerMutex_;            // guards onFinished_
  std::function<void()> onFinished_;    // set by the queue that runs the operation
};

using NSOperationPtr = std::shared_ptr<NSOperation>;

class NSOperationQueue {
 public:
  // No limit.
  static constexpr long kDefaultMaxConcurrentOperationCount = -1;

  // A queue named `name` (for logs) whose operations start on the global queue of `qos`.
  explicit NSOperationQueue(std::string name = "", DispatchQoS qos = DispatchQoS::Default);
  // Operations already added keep running and the queue's state lives until they have finished.
  ~NSOperationQueue();
  NSOperationQueue(const NSOperationQueue&) = delete;
  NSOperationQueue& operator=(const NSOperationQueue&) = delete;

  const std::string& name() const;
  long maxConcurrentOperationCount() const;
  // -1 (no limit) or at least 1; 0 or other negatives are a programming error (aborts). Raising it
  // starts waiting operations at once.
  void setMaxConcurrentOperationCount(long count);

  // Adds `operation`, which starts when a slot is free. Adding one that is already in a queue or
  // finished is a programming error (aborts).
  void addOperation(const NSOperationPtr& operation);
  // Adds a synchronous operation that runs `block`.
  void addOperationWithBlock(std::function<void()> block);

  // Operations added and not yet finished (waiting or executing).
  std::size_t operationCount() const;
  // Operations started and not yet finished.
  std::size_t executingOperationCount() const;
  // Waits (real time) until every operation added so far has finished; negative waits without
  // limit. False when the time ran out first. Never call it from one of this queue's operations.
  bool waitUntilAllOperationsAreFinished(double timeoutSeconds) const;

  struct State;  // shared with the running operations (opaque)

 private:
  std::shared_ptr<State> state_;
};
