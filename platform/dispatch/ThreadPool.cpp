// The shared worker pool. See DispatchInternal.h for the policy.
#include <algorithm>
#include <system_error>
#include <thread>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchInternal.h"

namespace skdispatch {
namespace {

// Ceiling on workers, counting those that replace blocked ones; far above anything sane, it
// only turns a runaway of blocked workers into a log line instead of thousands of threads.
constexpr std::size_t kMaxThreads = 256;

thread_local bool tlsOnWorker = false;

}  // namespace

ThreadPool& ThreadPool::shared() {
  // Never destroyed: workers may still be running when static destructors run at exit.
  static ThreadPool* pool = new ThreadPool;
  return *pool;
}

ThreadPool::ThreadPool() : target_(std::max<std::size_t>(2, std::thread::hardware_concurrency())) {}

void ThreadPool::submit(DispatchQoS qos, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_[static_cast<std::size_t>(qos)].push_back(std::move(task));
  ++pending_;
  if (!closed_) wakeOrStartLocked();
}

bool ThreadPool::isIdle() {
  std::lock_guard lock(mutex_);
  // A woken worker holds a wake token until it looks for work: it is neither running nor idle.
  return pending_ == 0 && threads_ == idle_ + wakeTokens_;
}

bool ThreadPool::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  return pending_ == 0 && threads_ == idle_ + wakeTokens_;
}

void ThreadPool::wakeOrStartLocked() {
  if (idle_ > 0) {
    --idle_;
    ++wakeTokens_;
    wake_.notify_one();
  } else if (busyLocked() < target_) {
    startWorkerLocked();
  }
}

void ThreadPool::startWorkerLocked() {
  if (threads_ >= kMaxThreads) {
    if (!warnedAtLimit_) {
      warnedAtLimit_ = true;
      SK_LOG_WARN("dispatch pool at its limit of {} threads; queued work waits for a free one", kMaxThreads);
    }
    return;
  }
  try {
    std::thread([this] { workerLoop(); }).detach();
    ++threads_;
  } catch (const std::system_error& e) {
    if (threads_ == 0) fatal(std::string("dispatch pool cannot start a worker thread: ") + e.what());
    SK_LOG_WARN("dispatch pool cannot start another worker thread: {}", e.what());
  }
}

void ThreadPool::workerLoop() {
  tlsOnWorker = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_ > 0 && !closed_) {
      auto queue = std::find_if(tasks_.rbegin(), tasks_.rend(), [](const auto& q) { return !q.empty(); });
      std::function<void()> task = std::move(queue->front());
      queue->pop_front();
      --pending_;
      lock.unlock();
      task();
      task = nullptr;  // release captures outside the lock, before taking it again
      lock.lock();
      continue;
    }
    // Surplus left over from replacing blocked workers: end instead of idling.
    if (threads_ - blocked_ > target_) {
      --threads_;
      return;
    }
    ++idle_;
    wake_.wait(lock, [this] { return wakeTokens_ > 0; });
    --wakeTokens_;
  }
}

ThreadPool::BlockingScope::BlockingScope() : active_(tlsOnWorker) {
  if (!active_) return;
  ThreadPool& pool = shared();
  std::lock_guard lock(pool.mutex_);
  ++pool.blocked_;
  if (pool.pending_ > pool.wakeTokens_ && !pool.closed_) pool.wakeOrStartLocked();
}

ThreadPool::BlockingScope::~BlockingScope() {
  if (!active_) return;
  ThreadPool& pool = shared();
  std::lock_guard lock(pool.mutex_);
  --pool.blocked_;
}

}  // namespace skdispatch
