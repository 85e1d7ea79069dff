// platform/dispatch/DispatchClock.h — the time source behind DispatchQueue::asyncAfter.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// A clock giving seconds on its own scale (only differences matter) and a wait for a moment on
// that scale that can be cut short. Timers use the shared clock; tests swap in a fake one.
class DispatchClock {
 public:
  virtual ~DispatchClock() = default;

  // The current time in seconds.
  virtual double now() const = 0;

  // The current wake generation. Read it before deciding to wait and pass it to waitUntil, so a
  // wake() that comes in between is not lost.
  std::uint64_t wakeGeneration() const;
  // Blocks until now() >= `deadline` (which may be +infinity), or until wake() has been called
  // since `generation` was read. May return early; callers re-check their own state.
  void waitUntil(double deadline, std::uint64_t generation);
  // Ends every waitUntil in progress or about to start with an older generation.
  void wake();

  // The clock timers use; a steady real-time clock unless replaced.
  static std::shared_ptr<DispatchClock> shared();
  // Replaces the clock timers use (null restores the real clock). Timers already scheduled keep
  // their remaining delay, measured on the new clock from its current time.
  static void setShared(std::shared_ptr<DispatchClock> clock);

 protected:
  // Waits on `cv` (with `lock` held on entry and return) until it is notified or `deadline` on
  // this clock has passed. Spurious returns are fine.
  virtual void waitSlice(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         double deadline) = 0;
  // Runs `change` (which moves this clock's time) under the wait lock, then wakes waiters so
  // they compare their deadlines with the new time.
  void changeTime(const std::function<void()>& change);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t generation_ = 0;  // guarded by mutex_
};

// Real time: std::chrono::steady_clock in seconds.
class SteadyDispatchClock : public DispatchClock {
 public:
  double now() const override;

 protected:
  void waitSlice(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 double deadline) override;
};

// A clock that moves only when told to, so timers can be tested without sleeping.
class FakeDispatchClock : public DispatchClock {
 public:
  explicit FakeDispatchClock(double start = 0);

  double now() const override;
  // Moves time on by `seconds` (negative or NaN does nothing). When this is the shared clock,
  // every timer that falls due is handed to its queue before advance returns.
  void advance(double seconds);

 protected:
  void waitSlice(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 double deadline) override;

 private:
  std::atomic<double> now_;
};
