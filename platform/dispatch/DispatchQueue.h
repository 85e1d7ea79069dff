// platform/dispatch/DispatchQueue.h — queues of blocks: the main queue, named serial and
// concurrent queues, and the global concurrent queues on one shared thread pool.
#pragma once

#include <functional>
#include <memory>
#include <string>

// Priority of a global queue. Higher classes are started first when the pool is busy.
enum class DispatchQoS { Background, Utility, Default, UserInitiated, UserInteractive };

struct DispatchQueueCore;
class DispatchQueue;
using DispatchQueuePtr = std::shared_ptr<DispatchQueue>;

// A queue of blocks. Serial queues (and the main queue) run one block at a time in the order
// they were queued; concurrent queues start blocks in order and run them side by side, except
// that a barrier block waits for the blocks before it and runs alone.
//
// Every queued block runs exactly once. A queue object that is released while it still has
// blocks queued keeps its work alive until it has run (a suspended queue is resumed for this,
// with a warning in the log). An exception that escapes a block is logged and terminates the
// process, as an uncaught exception would on the device.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
  struct Private {
    explicit Private() = default;
  };

 public:
  // The queue whose blocks run on the program's main thread, when the main run loop runs them
  // (MainRunLoop::run / runUntil / drainUntilIdle).
  static DispatchQueuePtr main();
  // The concurrent queue of the given priority class. All of them share one thread pool sized
  // to the cores (at least 2 threads); a pool thread blocked in a dispatch wait (sync,
  // semaphore, group) is replaced so the pool keeps making progress. Barriers and suspend act
  // on a global queue as on any concurrent queue, holding up every user of that class: use a
  // queue of your own for them.
  static DispatchQueuePtr global(DispatchQoS qos = DispatchQoS::Default);
  // A new serial queue named `label` (the name appears in log lines and crash messages).
  static DispatchQueuePtr makeSerial(std::string label);
  // A new concurrent queue named `label`, running on the shared pool at default priority.
  static DispatchQueuePtr makeConcurrent(std::string label);

  DispatchQueue(Private, std::shared_ptr<DispatchQueueCore> core);
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // Queues `block` and returns at once. An empty block is a programming error (aborts).
  void async(std::function<void()> block);
  // Queues `block` and waits until it has run; it runs on the calling thread (the main queue's
  // blocks always run on the main thread: called there, `block` runs inline). On a serial queue
  // it runs after everything queued before it. Calling it from a block already running on this
  // queue would deadlock when the queue is serial, the call is a barrier, the calling block is
  // (or runs inside) a barrier of this queue, or a barrier is queued ahead: that aborts with a
  // message naming the queue.
  void sync(const std::function<void()>& block);
  // As async, but on a concurrent queue the block waits for the blocks queued before it to
  // finish and runs alone; blocks queued after it wait for it. On a serial queue it is async.
  void asyncBarrier(std::function<void()> block);
  // The waiting form of asyncBarrier.
  void syncBarrier(const std::function<void()>& block);
  // Queues `block` once `seconds` have passed on DispatchClock::shared() (negative or NaN = now).
  // Blocks that fall due together are queued in deadline order, ties in call order.
  void asyncAfter(double seconds, std::function<void()> block);
  // Stops starting new blocks (a running one finishes). Counted: each suspend needs one resume.
  void suspend();
  // Undoes one suspend; the last one restarts the queue. Resuming more often than suspending is
  // a programming error (aborts).
  void resume();

  // The queue's name.
  const std::string& label() const;
  // True while the calling thread runs a block of this queue, nested sync blocks included.
  bool isCurrent() const;
  // True on the program's main thread (the thread the process started with).
  static bool isMainThread();

 private:
  friend struct DispatchQueueCore;
  void enqueue(std::function<void()> block, bool barrier);
  void syncImpl(const std::function<void()>& block, bool barrier);

  std::shared_ptr<DispatchQueueCore> core_;
};
