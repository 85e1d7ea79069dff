/*
 * Holds started main-queue blocks in one queue and runs them on the main thread, one at a time,
 * from three kinds of loop. Other threads append through submitToMainLoop, which wakes a sleeping
 * loop; each loop first hands due timers to their queues and then takes a block through runOne.
 * The blocks, the condition variable and the stop flag share one mutex, which is never held while
 * a block runs.
 */
#include "platform/dispatch/MainRunLoop.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchInternal.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often runUntil looks at its condition while no block arrives: the condition may be made
// true by another thread without queuing anything on the main queue.
constexpr auto kConditionPollInterval = std::chrono::milliseconds(2);

struct MainLoopState {
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex.
  std::deque<std::function<void()>> ready;  // started main-queue blocks, in order
  // Set by stop() and cleared only by run(). The other two loops never read it, so a stop made
  // during them stays for the next run().
  bool stopRequested = false;
};

MainLoopState& state() {
  // Never destroyed: other threads may queue main-queue blocks while the process exits.
  static MainLoopState* s = new MainLoopState;
  return *s;
}

void requireMainThread(const char* what) {
  if (!DispatchQueue::isMainThread()) {
    skdispatch::fatal(std::string("MainRunLoop::") + what + " called off the main thread; main-queue blocks run only on the main thread");
  }
}

void warnIfInsideMainBlock(const char* what) {
  if (DispatchQueue::main()->isCurrent()) {
    SK_LOG_WARN("MainRunLoop::{} called from inside a main-queue block: no other main-queue block can run until it returns", what);
  }
}

// Runs one ready main-queue block. Returns false when none is ready.
bool runOne() {
  std::function<void()> task;
  {
    std::lock_guard lock(state().mutex);
    if (state().ready.empty()) return false;
    task = std::move(state().ready.front());
    state().ready.pop_front();
  }
  // Runs with the mutex released, because a block that calls submitToMainLoop or stop() locks it
  // again on this same thread.
  task();
  return true;
}

Clock::time_point deadlineAfter(double seconds) {
  // NaN has to be replaced first: std::min would pass it through to the conversion. Infinity ends
  // up as 315,360,000 seconds.
  if (std::isnan(seconds) || seconds < 0) seconds = 0;
  // Ten years is "no limit" and keeps the conversion from overflowing.
  seconds = std::min(seconds, 10.0 * 365 * 86400);
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

namespace skdispatch {

void submitToMainLoop(std::function<void()> task) {
  {
    std::lock_guard lock(state().mutex);
    state().ready.push_back(std::move(task));
  }
  state().wake.notify_all();
}

bool mainLoopHasReadyBlocks() {
  std::lock_guard lock(state().mutex);
  return !state().ready.empty();
}

}  // namespace skdispatch

void MainRunLoop::run() {
  requireMainThread("run");
  warnIfInsideMainBlock("run");
  for (;;) {
    skdispatch::TimerService::shared().fireDue();
    // The stop flag is looked at after each block, so with three blocks ready and a stop already
    // made, one block runs, run() returns and two stay queued.
    if (runOne()) {
      std::lock_guard lock(state().mutex);
      if (state().stopRequested) {
        state().stopRequested = false;
        return;
      }
      continue;
    }
    std::unique_lock lock(state().mutex);
    // Needs no deadline for timers, since the timer service's own thread also hands over due
    // blocks. A stop kept from earlier makes the predicate true at once, so the loop does not
    // sleep.
    state().wake.wait(lock, [] { return state().stopRequested || !state().ready.empty(); });
    if (state().stopRequested) {
      state().stopRequested = false;
      return;
    }
  }
}

void MainRunLoop::stop() {
  {
    std::lock_guard lock(state().mutex);
    state().stopRequested = true;
  }
  state().wake.notify_all();
}

bool MainRunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
  requireMainThread("runUntil");
  warnIfInsideMainBlock("runUntil");
  const Clock::time_point deadline = deadlineAfter(timeoutSeconds);
  for (;;) {
    if (condition()) return true;
    skdispatch::TimerService::shared().fireDue();
    if (runOne()) continue;
    Clock::time_point now = Clock::now();
    // Reached only when no block is ready, so a timeout of 0 still runs the blocks already queued.
    // The condition gets a last look because the timers or another thread may have changed it
    // since the top of the loop.
    if (now >= deadline) return condition();
    std::unique_lock lock(state().mutex);
    // Sleeps in slices: with 5 ms left and nothing arriving, it wakes after about 2, 4 and 5 ms to
    // check the condition again.
    state().wake.wait_until(lock, std::min(deadline, now + kConditionPollInterval),
                            [] { return !state().ready.empty(); });
  }
}

void MainRunLoop::drainUntilIdle(double maxSeconds) {
  requireMainThread("drainUntilIdle");
  warnIfInsideMainBlock("drainUntilIdle");
  const Clock::time_point deadline = deadlineAfter(maxSeconds);
  for (;;) {
    bool fired = skdispatch::TimerService::shared().fireDue() > 0;
    // Called even when a timer fired, and kept apart from that result: a timer may have fed
    // another queue, and only a round that did neither counts as idle.
    bool ran = runOne();
    if (!fired && !ran) return;
    if (Clock::now() >= deadline) {
      SK_LOG_WARN("MainRunLoop::drainUntilIdle gave up after {} s with main-queue work still arriving", maxSeconds);
      return;
    }
  }
}
