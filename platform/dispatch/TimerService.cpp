#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchInternal.h"

namespace skdispatch {

TimerService& TimerService::shared() {
  // Never destroyed: its thread waits for the next deadline for the life of the process.
  static TimerService* service = new TimerService;
  return *service;
}

TimerService::TimerService() : clock_(std::make_shared<SteadyDispatchClock>()) {}

std::shared_ptr<DispatchClock> TimerService::clock() {
  std::lock_guard lock(mutex_);
  return clock_;
}

void TimerService::schedule(double seconds, DispatchQueuePtr queue, std::function<void()> block) {
  std::lock_guard lock(mutex_);
  if (!threadStarted_) {
    std::thread([this] { threadLoop(); }).detach();
    threadStarted_ = true;
  }
  double deadline = clock_->now() + seconds;
  auto it = entries_.emplace(deadline, Entry{std::move(queue), std::move(block)});
  if (it == entries_.begin()) clock_->wake();  // the thread may be waiting for a later one
}

std::size_t TimerService::fireDue() {
  std::lock_guard lock(mutex_);
  return fireDueLocked();
}

std::size_t TimerService::fireDueLocked() {
  // Queued while holding the lock, so blocks due together reach their queues in deadline order
  // whichever thread hands them over.
  double now = clock_->now();
  std::size_t fired = 0;
  while (!entries_.empty() && entries_.begin()->first <= now) {
    auto node = entries_.extract(entries_.begin());
    node.mapped().queue->async(std::move(node.mapped().block));
    ++fired;
  }
  return fired;
}

void TimerService::replaceClock(std::shared_ptr<DispatchClock> clock) {
  std::shared_ptr<DispatchClock> old;
  {
    std::lock_guard lock(mutex_);
    double oldNow = clock_->now();
    double newNow = clock->now();
    std::multimap<double, Entry> rebased;
    for (auto& [deadline, entry] : entries_) {
      double remaining = deadline - oldNow;
      rebased.emplace_hint(rebased.end(), newNow + remaining, std::move(entry));
    }
    entries_ = std::move(rebased);
    old = std::exchange(clock_, std::move(clock));
  }
  old->wake();  // the thread may be waiting on the old clock
}

void TimerService::threadLoop() {
  for (;;) {
    std::shared_ptr<DispatchClock> clock;
    std::uint64_t generation = 0;
    double next = std::numeric_limits<double>::infinity();
    {
      std::lock_guard lock(mutex_);
      fireDueLocked();
      clock = clock_;
      generation = clock->wakeGeneration();
      if (!entries_.empty()) next = entries_.begin()->first;
    }
    clock->waitUntil(next, generation);
  }
}

}  // namespace skdispatch
