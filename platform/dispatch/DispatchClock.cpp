#include "platform/dispatch/DispatchClock.h"

#include <chrono>
#include <cmath>

#include "platform/dispatch/DispatchInternal.h"

std::uint64_t DispatchClock::wakeGeneration() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void DispatchClock::waitUntil(double deadline, std::uint64_t generation) {
  std::unique_lock lock(mutex_);
  while (generation_ == generation && now() < deadline) waitSlice(lock, cv_, deadline);
}

void DispatchClock::wake() {
  std::lock_guard lock(mutex_);
  ++generation_;
  cv_.notify_all();
}

void DispatchClock::changeTime(const std::function<void()>& change) {
  // Changing time under the wait lock means a waiter cannot check the old time and then miss
  // the notification.
  std::lock_guard lock(mutex_);
  change();
  cv_.notify_all();
}

std::shared_ptr<DispatchClock> DispatchClock::shared() { return skdispatch::TimerService::shared().clock(); }

void DispatchClock::setShared(std::shared_ptr<DispatchClock> clock) {
  if (!clock) clock = std::make_shared<SteadyDispatchClock>();
  skdispatch::TimerService::shared().replaceClock(std::move(clock));
}

double SteadyDispatchClock::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SteadyDispatchClock::waitSlice(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                    double deadline) {
  // Waits of more than a day are cut into days: far deadlines (or infinity) must not overflow
  // the conversion, and the caller loops anyway.
  constexpr double kLongestSlice = 86400;
  double remaining = std::min(deadline - now(), kLongestSlice);
  if (!(remaining > 0)) return;
  cv.wait_for(lock, std::chrono::duration<double>(remaining));
}

FakeDispatchClock::FakeDispatchClock(double start) : now_(start) {}

double FakeDispatchClock::now() const { return now_.load(); }

void FakeDispatchClock::advance(double seconds) {
  if (!(seconds > 0)) return;
  changeTime([&] { now_.store(now_.load() + seconds); });
  skdispatch::TimerService& timers = skdispatch::TimerService::shared();
  if (timers.clock().get() == this) timers.fireDue();
}

void FakeDispatchClock::waitSlice(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double) {
  // Time moves only through advance(), which notifies.
  cv.wait(lock);
}
