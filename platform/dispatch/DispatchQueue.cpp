// Queues: one core type serves serial (width 1), concurrent and main queues; only where a
// started block goes differs (the pool, or the main run loop).
#include "platform/dispatch/DispatchQueue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchInternal.h"

namespace {

// Lets a sync caller run its block once the queue reaches it.
struct SyncGate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;  // guarded by mutex

  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  void waitOpen() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return open; });
  }
};

// The queues the calling thread is running blocks of, innermost last (nested sync).
thread_local std::vector<const DispatchQueueCore*> tlsCurrent;

}  // namespace

struct DispatchQueueCore : std::enable_shared_from_this<DispatchQueueCore> {
  enum class Target { Pool, MainLoop };

  struct Item {
    std::function<void()> block;     // empty for a sync item: its caller runs the block
    bool barrier = false;
    std::shared_ptr<SyncGate> gate;  // set for a sync item
  };

  DispatchQueueCore(std::string label, std::size_t width, DispatchQoS qos, Target target)
      : label(std::move(label)), width(width), qos(qos), target(target) {}

  const std::string label;
  const std::size_t width;  // blocks allowed to run at once; 1 = serial
  const DispatchQoS qos;
  const Target target;

  std::mutex mutex;
  // All below guarded by mutex.
  std::deque<Item> items;       // queued, not started
  std::size_t running = 0;      // started, not finished (a running barrier counts too)
  bool barrierRunning = false;
  long suspendCount = 0;

  bool exclusive(const Item& item) const { return item.barrier || width == 1; }

  // Takes from the front every item that may start now; the caller starts them after unlocking.
  std::vector<Item> takeStartableLocked() {
    std::vector<Item> start;
    while (suspendCount == 0 && !items.empty()) {
      Item& front = items.front();
      if (exclusive(front)) {
        if (running > 0) break;
        barrierRunning = true;
      } else if (barrierRunning || running >= width) {
        break;
      }
      ++running;
      start.push_back(std::move(front));
      items.pop_front();
    }
    return start;
  }

  void start(std::vector<Item>& started) {
    for (Item& item : started) {
      if (item.gate) {
        item.gate->release();
        continue;
      }
      bool barrier = exclusive(item);
      auto task = [self = shared_from_this(), block = std::move(item.block), barrier] {
        skdispatch::runBlock(self.get(), self->label, block);
        self->finished(barrier);
      };
      if (target == Target::MainLoop) {
        skdispatch::submitToMainLoop(std::move(task));
      } else {
        skdispatch::ThreadPool::shared().submit(qos, std::move(task));
      }
    }
  }

  static DispatchQueuePtr makeQueue(std::string label, std::size_t width, DispatchQoS qos, Target target) {
    return std::make_shared<DispatchQueue>(
        DispatchQueue::Private(), std::make_shared<DispatchQueueCore>(std::move(label), width, qos, target));
  }

  void enqueue(Item item) {
    std::vector<Item> started;
    {
      std::lock_guard lock(mutex);
      items.push_back(std::move(item));
      started = takeStartableLocked();
    }
    start(started);
  }

  // Queues a sync item. `callerRunsHere` says the calling thread is inside a block of this queue:
  // then every way the item could wait for that block aborts instead of hanging. The checks and
  // the push share one lock, so no barrier can slip in ahead between them.
  void enqueueSync(Item item, bool callerRunsHere) {
    std::vector<Item> started;
    {
      std::lock_guard lock(mutex);
      if (callerRunsHere) failIfSyncWouldWaitForCallerLocked(item);
      items.push_back(std::move(item));
      started = takeStartableLocked();
    }
    start(started);
  }

  void failIfSyncWouldWaitForCallerLocked(const Item& item) {
    if (exclusive(item)) {
      skdispatch::fatal("sync on queue '" + label +
                        "' from a block running on that same queue: it would wait for itself forever");
    }
    // A running barrier is alone on the queue, so the caller's block is that barrier (or a sync
    // nested in it): the item could only start once the caller returns.
    if (barrierRunning) {
      skdispatch::fatal("sync on queue '" + label +
                        "' from inside a barrier running on that same queue: it would wait for itself forever");
    }
    for (const auto& queued : items) {
      if (queued.barrier) {
        skdispatch::fatal("sync on queue '" + label +
                          "' from a block running on it, behind a queued barrier that waits for that block");
      }
    }
  }

  void finished(bool wasExclusive) {
    std::vector<Item> started;
    {
      std::lock_guard lock(mutex);
      --running;
      if (wasExclusive) barrierRunning = false;
      started = takeStartableLocked();
    }
    start(started);
  }
};

namespace skdispatch {

void fatal(const std::string& message) {
  SK_LOG_ERROR("{}", message);
  spdlog::default_logger_raw()->flush();
  std::fprintf(stderr, "fatal: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

bool isRunningOn(const DispatchQueueCore* core) {
  for (const DispatchQueueCore* c : tlsCurrent) {
    if (c == core) return true;
  }
  return false;
}

void runBlock(const DispatchQueueCore* core, const std::string& label, const std::function<void()>& block) {
  tlsCurrent.push_back(core);
  try {
    block();
  } catch (const std::exception& e) {
    SK_LOG_ERROR("uncaught exception in a block on queue '{}': {}", label, e.what());
    spdlog::default_logger_raw()->flush();
    std::fprintf(stderr, "fatal: uncaught exception in a block on queue '%s': %s\n", label.c_str(), e.what());
    std::terminate();
  } catch (...) {
    SK_LOG_ERROR("uncaught exception of unknown type in a block on queue '{}'", label);
    spdlog::default_logger_raw()->flush();
    std::fprintf(stderr, "fatal: uncaught exception of unknown type in a block on queue '%s'\n", label.c_str());
    std::terminate();
  }
  tlsCurrent.pop_back();
}

}  // namespace skdispatch

namespace {

DispatchQueuePtr makeQueue(std::string label, std::size_t width, DispatchQoS qos,
                           DispatchQueueCore::Target target) {
  return DispatchQueueCore::makeQueue(std::move(label), width, qos, target);
}

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

}  // namespace

DispatchQueuePtr DispatchQueue::main() {
  // Never destroyed, like the global queues: blocks may still be queued at exit.
  static DispatchQueuePtr* queue =
      new DispatchQueuePtr(makeQueue("main", 1, DispatchQoS::UserInteractive, DispatchQueueCore::Target::MainLoop));
  return *queue;
}

DispatchQueuePtr DispatchQueue::global(DispatchQoS qos) {
  static std::array<DispatchQueuePtr, 5>* queues = [] {
    auto* all = new std::array<DispatchQueuePtr, 5>;
    const char* names[] = {"global.background", "global.utility", "global.default", "global.user-initiated",
                           "global.user-interactive"};
    for (std::size_t i = 0; i < all->size(); ++i) {
      (*all)[i] = makeQueue(names[i], kUnlimited, static_cast<DispatchQoS>(i), DispatchQueueCore::Target::Pool);
    }
    return all;
  }();
  auto index = static_cast<std::size_t>(qos);
  if (index >= queues->size()) index = static_cast<std::size_t>(DispatchQoS::Default);
  return (*queues)[index];
}

DispatchQueuePtr DispatchQueue::makeSerial(std::string label) {
  return makeQueue(std::move(label), 1, DispatchQoS::Default, DispatchQueueCore::Target::Pool);
}

DispatchQueuePtr DispatchQueue::makeConcurrent(std::string label) {
  return makeQueue(std::move(label), kUnlimited, DispatchQoS::Default, DispatchQueueCore::Target::Pool);
}

DispatchQueue::DispatchQueue(Private, std::shared_ptr<DispatchQueueCore> core) : core_(std::move(core)) {}

DispatchQueue::~DispatchQueue() {
  // Started blocks hold the core, not this object. Queued blocks of a suspended queue would
  // never run once nobody can resume it, so they are let go now.
  std::vector<DispatchQueueCore::Item> started;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->suspendCount > 0 && !core_->items.empty()) {
      SK_LOG_WARN("queue '{}' released while suspended with {} blocks queued; resuming it so they run",
                  core_->label, core_->items.size());
      core_->suspendCount = 0;
      started = core_->takeStartableLocked();
    }
  }
  core_->start(started);
}

void DispatchQueue::enqueue(std::function<void()> block, bool barrier) {
  if (!block) skdispatch::fatal("empty block queued on queue '" + core_->label + "'");
  core_->enqueue({std::move(block), barrier, nullptr});
}

void DispatchQueue::async(std::function<void()> block) { enqueue(std::move(block), false); }

void DispatchQueue::asyncBarrier(std::function<void()> block) { enqueue(std::move(block), true); }

void DispatchQueue::sync(const std::function<void()>& block) { syncImpl(block, false); }

void DispatchQueue::syncBarrier(const std::function<void()>& block) { syncImpl(block, true); }

void DispatchQueue::syncImpl(const std::function<void()>& block, bool barrier) {
  if (!block) skdispatch::fatal("empty block given to sync on queue '" + core_->label + "'");

  if (core_->target == DispatchQueueCore::Target::MainLoop) {
    if (isMainThread()) {
      skdispatch::runBlock(core_.get(), core_->label, block);
      return;
    }
    auto gate = std::make_shared<SyncGate>();
    // The caller waits below, so `block` outlives the queued block that refers to it.
    core_->enqueue({[&block, gate] {
                      block();
                      gate->release();
                    },
                    barrier, nullptr});
    skdispatch::ThreadPool::BlockingScope blocking;
    gate->waitOpen();
    return;
  }

  bool exclusive = barrier || core_->width == 1;
  auto gate = std::make_shared<SyncGate>();
  core_->enqueueSync({nullptr, barrier, gate}, skdispatch::isRunningOn(core_.get()));
  {
    skdispatch::ThreadPool::BlockingScope blocking;
    gate->waitOpen();
  }
  skdispatch::runBlock(core_.get(), core_->label, block);
  core_->finished(exclusive);
}

void DispatchQueue::asyncAfter(double seconds, std::function<void()> block) {
  if (!block) skdispatch::fatal("empty block given to asyncAfter on queue '" + core_->label + "'");
  if (std::isnan(seconds) || seconds < 0) seconds = 0;
  // The timer holds the queue, so the block is kept until it has run.
  skdispatch::TimerService::shared().schedule(seconds, shared_from_this(), std::move(block));
}

void DispatchQueue::suspend() {
  std::lock_guard lock(core_->mutex);
  ++core_->suspendCount;
}

void DispatchQueue::resume() {
  std::vector<DispatchQueueCore::Item> started;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->suspendCount == 0) {
      skdispatch::fatal("resume of queue '" + core_->label + "' that is not suspended");
    }
    if (--core_->suspendCount == 0) started = core_->takeStartableLocked();
  }
  core_->start(started);
}

const std::string& DispatchQueue::label() const { return core_->label; }

bool DispatchQueue::isCurrent() const { return skdispatch::isRunningOn(core_.get()); }

bool DispatchQueue::isMainThread() {
  // The main thread is the one whose thread id is the process id.
  thread_local const bool isMain = gettid() == getpid();
  return isMain;
}
