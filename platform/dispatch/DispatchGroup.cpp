#include "platform/dispatch/DispatchGroup.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/DispatchInternal.h"

struct DispatchGroup::State {
  std::mutex mutex;
  std::condition_variable empty;
  // Guarded by mutex.
  long count = 0;
  std::vector<std::pair<DispatchQueuePtr, std::function<void()>>> notifications;

  void leave() {
    {
      std::lock_guard lock(mutex);
      if (count == 0) skdispatch::fatal("DispatchGroup::leave without a matching enter");
      if (--count > 0) return;
      // Queued under the lock: whoever sees the group empty also finds its notify blocks
      // already on their queues, ahead of anything queued afterwards.
      for (auto& [queue, block] : notifications) queue->async(std::move(block));
      notifications.clear();
      // Notified under the lock: a waiter may destroy the group as soon as it returns.
      empty.notify_all();
    }
  }
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void DispatchGroup::leave() {
  // A waiter may destroy this group the moment the count reaches zero; the state lives on here.
  std::shared_ptr<State> state = state_;
  state->leave();
}

void DispatchGroup::async(const DispatchQueuePtr& queue, std::function<void()> block) {
  if (!block) skdispatch::fatal("empty block given to DispatchGroup::async");
  enter();
  queue->async([state = state_, block = std::move(block)] {
    block();
    state->leave();
  });
}

void DispatchGroup::notify(const DispatchQueuePtr& queue, std::function<void()> block) {
  if (!block) skdispatch::fatal("empty block given to DispatchGroup::notify");
  {
    std::lock_guard lock(state_->mutex);
    if (state_->count > 0) {
      state_->notifications.emplace_back(queue, std::move(block));
      return;
    }
  }
  queue->async(std::move(block));
}

bool DispatchGroup::wait(double timeoutSeconds) {
  std::unique_lock lock(state_->mutex);
  auto done = [this] { return state_->count == 0; };
  if (done()) return true;
  skdispatch::ThreadPool::BlockingScope blocking;
  if (timeoutSeconds < 0) {
    state_->empty.wait(lock, done);
    return true;
  }
  if (std::isnan(timeoutSeconds)) timeoutSeconds = 0;
  // Ten years is "no limit" and keeps the conversion from overflowing.
  timeoutSeconds = std::min(timeoutSeconds, 10.0 * 365 * 86400);
  return state_->empty.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), done);
}
