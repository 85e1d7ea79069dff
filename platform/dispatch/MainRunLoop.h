// platform/dispatch/MainRunLoop.h — runs the main queue's blocks on the main thread.
#pragma once

#include <functional>

// The main thread's run loop. Blocks of DispatchQueue::main() run only inside these calls, one at
// a time, on the main thread; calling them from another thread is a programming error (aborts).
// The main queue is serial: a call made from inside a main-queue block cannot start further
// main-queue blocks (that block is still running), so it only waits — a warning says so.
class MainRunLoop {
 public:
  // Runs main-queue blocks, waiting for new ones, until stop() is called. A stop() made while no
  // loop runs is kept for the next run(), so a stop can never be lost to a race.
  static void run();
  // Makes run() return after its current block; callable from any thread.
  static void stop();
  // Runs main-queue blocks (handing due timers to their queues first) until `condition` is true,
  // checking it before every block and at least every few milliseconds while idle, so a
  // condition set by another thread is seen promptly. `timeoutSeconds` is real time (negative
  // counts as 0). Returns true when the condition holds, false on timeout.
  static bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
  // Runs main-queue blocks until none is queued and no timer is due now, or `maxSeconds` of real
  // time have passed (then it logs a warning and returns).
  static void drainUntilIdle(double maxSeconds = 5);
};
