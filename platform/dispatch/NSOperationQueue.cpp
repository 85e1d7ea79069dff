/*
 * Runs operations on a global dispatch queue while keeping the number in progress under a limit.
 * An added operation joins a waiting list, takes a slot when one is free and is then started by a
 * queued block. When it marks itself finished, a callback set by the queue gives the slot back and
 * starts the next one. All of this lives in a state object shared with the running blocks, so it
 * can outlast the queue object. Where both locks are needed, the state's mutex is taken before an
 * operation's observerMutex_.
 */
#include "platform/dispatch/NSOperationQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <unordered_set>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchBlockingScope.h"

struct NSOperationQueue::State : std::enable_shared_from_this<NSOperationQueue::State> {
  std::string name;
  DispatchQoS qos;
  mutable std::mutex mutex;  // guards everything below
  mutable std::condition_variable idle;
  long maxConcurrent = kDefaultMaxConcurrentOperationCount;
  std::deque<NSOperationPtr> waiting;
  // Operations that hold a slot. One enters when its start is queued, so it may be counted here
  // before its code begins to run.
  std::unordered_set<NSOperationPtr> executing;

  // Starts waiting operations while slots are free. Called with `mutex` held; the starts are
  // queued, never run inline, so no operation code runs under the lock.
  void startWaitingLocked() {
    // With a limit of 2 and five waiting, two are moved and three stay; each finish then moves one
    // more. After the limit drops from 4 to 2 with four executing, nothing starts until only one
    // is left.
    while (!waiting.empty() && (maxConcurrent < 0 || static_cast<long>(executing.size()) < maxConcurrent)) {
      NSOperationPtr operation = waiting.front();
      waiting.pop_front();
      executing.insert(operation);
      std::weak_ptr<State> weak = weak_from_this();
      {
        std::lock_guard observer(operation->observerMutex_);
        // The callback is stored inside the operation, so capturing the operation's shared pointer
        // would make it own itself. The raw pointer serves only to find the entry in executing.
        operation->onFinished_ = [weak, raw = operation.get()] {
          if (auto state = weak.lock()) state->operationFinished(raw);
        };
      }
      // The running block keeps the state alive while operations run after the queue is gone.
      DispatchQueue::global(qos)->async([self = shared_from_this(), operation] {
        operation->start();
        if (!operation->isAsynchronous() && !operation->isFinished()) {
          // A synchronous start() that forgot to finish still frees its slot.
          operation->setFinished(true);
        }
      });
    }
  }

  // Runs on whichever thread called setFinished(true). The set is keyed by shared pointer, so the
  // entry is searched for by address.
  void operationFinished(NSOperation* raw) {
    NSOperationPtr keep;  // released after the lock, so the operation's destructor runs unlocked
    std::lock_guard lock(mutex);
    for (auto it = executing.begin(); it != executing.end(); ++it) {
      if (it->get() == raw) {
        keep = *it;
        executing.erase(it);
        break;
      }
    }
    // Refills the free slot before the idle check, so waiters are woken only when nothing is left
    // to start.
    startWaitingLocked();
    if (waiting.empty() && executing.empty()) idle.notify_all();
  }
};

void NSOperation::start() {
  if (isFinished()) return;
  setExecuting(true);
  main();
  setExecuting(false);
  // Comes last because it gives the slot back; by then isExecuting() is already false.
  setFinished(true);
}

void NSOperation::setFinished(bool finished) {
  if (!finished) return;
  // When several threads finish the operation together, exchange lets exactly one of them go on to
  // notify.
  if (finished_.exchange(true)) return;
  std::function<void()> notify;
  {
    std::lock_guard lock(observerMutex_);
    notify.swap(onFinished_);
  }
  // Called after observerMutex_ is released: the callback locks the state's mutex, while
  // startWaitingLocked takes the two in the opposite order, so holding it here could deadlock.
  if (notify) notify();
}

NSOperationQueue::NSOperationQueue(std::string name, DispatchQoS qos) : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->qos = qos;
}

NSOperationQueue::~NSOperationQueue() = default;

// Needs no lock, as the name is written only in the constructor.
const std::string& NSOperationQueue::name() const { return state_->name; }

long NSOperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->maxConcurrent;
}

void NSOperationQueue::setMaxConcurrentOperationCount(long count) {
  // A limit of 0 would leave operations waiting forever, since no count is below 0.
  if (count == 0 || count < -1) {
    SK_LOG_ERROR("Operation queue {}: invalid concurrency limit {}", state_->name, count);
    std::abort();
  }
  std::lock_guard lock(state_->mutex);
  state_->maxConcurrent = count;
  state_->startWaitingLocked();
}

void NSOperationQueue::addOperation(const NSOperationPtr& operation) {
  if (!operation || operation->isFinished() || operation->isExecuting()) {
    SK_LOG_ERROR("Operation queue {}: an operation was added that is missing, running or finished", state_->name);
    std::abort();
  }
  std::lock_guard lock(state_->mutex);
  for (const auto& queued : state_->waiting)
    if (queued == operation) {
      SK_LOG_ERROR("Operation queue {}: the same operation was added twice", state_->name);
      std::abort();
    }
  state_->waiting.push_back(operation);
  // Even with a slot free the operation goes through the waiting list, so it cannot overtake
  // earlier ones.
  state_->startWaitingLocked();
}

namespace {

class BlockOperation : public NSOperation {
 public:
  explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
  void main() override { block_(); }

 private:
  std::function<void()> block_;
};

}  // namespace

void NSOperationQueue::addOperationWithBlock(std::function<void()> block) {
  addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

std::size_t NSOperationQueue::operationCount() const {
  std::lock_guard lock(state_->mutex);
  // Both sizes are read under one lock, so an operation moving between the lists is counted
  // exactly once.
  return state_->waiting.size() + state_->executing.size();
}

std::size_t NSOperationQueue::executingOperationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->executing.size();
}

bool NSOperationQueue::waitUntilAllOperationsAreFinished(double timeoutSeconds) const {
  DispatchBlockingScope blocking;
  std::unique_lock lock(state_->mutex);
  // Looks at the whole queue, so operations added during the wait prolong it. An operation of this
  // queue that waits here stays in executing itself, and the predicate could not become true.
  auto done = [&] { return state_->waiting.empty() && state_->executing.empty(); };
  if (timeoutSeconds < 0) {
    state_->idle.wait(lock, done);
    return true;
  }
  return state_->idle.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), done);
}
