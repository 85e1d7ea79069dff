// platform/dispatch/DispatchInternal.h — shared machinery of the dispatch layer; not for use
// outside platform/dispatch.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchClock.h"
#include "platform/dispatch/DispatchQueue.h"

namespace skdispatch {

// Logs `message`, repeats it on stderr (the log may go to a file) and aborts.
[[noreturn]] void fatal(const std::string& message);

// Runs `block` as a block of `core` on the calling thread: the queue counts as current meanwhile,
// and an escaping exception is logged and terminates the process.
void runBlock(const DispatchQueueCore* core, const std::string& label, const std::function<void()>& block);

// True while the calling thread runs a block of `core`.
bool isRunningOn(const DispatchQueueCore* core);

// The one worker pool behind every queue except the main queue. Runs at most `target` threads
// busy at a time (the cores, at least 2). A worker that blocks in a dispatch wait is not counted
// as busy, so another thread is started for queued work while it waits; surplus threads end
// when they find no work.
class ThreadPool {
 public:
  static ThreadPool& shared();

  // Queues `task` at priority `qos`; higher classes are taken first. After close() the task is
  // kept but never started.
  void submit(DispatchQoS qos, std::function<void()> task);
  // True while no worker runs a task (or waits inside one) and none is queued.
  bool isIdle();
  // Starts no task from now on; tasks already running go on. True when the pool was idle as it
  // closed.
  bool close();

  // Marks the calling thread as blocked for its lifetime (no effect off the pool's workers).
  class BlockingScope {
   public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

   private:
    bool active_;
  };

 private:
  ThreadPool();
  void startWorkerLocked();
  void wakeOrStartLocked();
  void workerLoop();
  std::size_t busyLocked() const { return threads_ - idle_ - blocked_; }

  std::mutex mutex_;
  std::condition_variable wake_;
  // All below guarded by mutex_.
  std::array<std::deque<std::function<void()>>, 5> tasks_;  // by DispatchQoS, highest last
  std::size_t pending_ = 0;     // tasks queued, not yet taken
  std::size_t threads_ = 0;     // workers alive
  std::size_t idle_ = 0;        // workers waiting for work and not yet handed a wake token
  std::size_t blocked_ = 0;     // workers inside a BlockingScope
  std::size_t wakeTokens_ = 0;  // wakes handed out, not yet taken by a worker
  std::size_t target_;
  bool warnedAtLimit_ = false;
  bool closed_ = false;         // the run has ended: no task is started any more
};

// The timers behind asyncAfter, ordered by deadline on the shared clock. One thread waits for
// the earliest and hands due blocks to their queues; the main run loop and the fake clock also
// hand due timers over themselves, so a test never races the timer thread.
class TimerService {
 public:
  static TimerService& shared();

  // Queues `block` on `queue` once `seconds` have passed on the shared clock.
  void schedule(double seconds, DispatchQueuePtr queue, std::function<void()> block);
  // Hands every timer due now to its queue, in deadline order. Returns how many.
  std::size_t fireDue();
  // The shared clock.
  std::shared_ptr<DispatchClock> clock();
  // Swaps the shared clock, keeping each pending timer's remaining delay.
  void replaceClock(std::shared_ptr<DispatchClock> clock);

 private:
  struct Entry {
    DispatchQueuePtr queue;
    std::function<void()> block;
  };
  TimerService();
  std::size_t fireDueLocked();
  void threadLoop();

  std::mutex mutex_;
  // All below guarded by mutex_. Equal deadlines keep insertion order (multimap inserts last).
  std::shared_ptr<DispatchClock> clock_;
  std::multimap<double, Entry> entries_;
  bool threadStarted_ = false;
};

// Queues `task` for the main run loop and wakes it.
void submitToMainLoop(std::function<void()> task);

// True when the main run loop has a block ready to run.
bool mainLoopHasReadyBlocks();

}  // namespace skdispatch
