#include "platform/dispatch/DispatchEnd.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchInternal.h"
#include "platform/dispatch/MainRunLoop.h"

namespace {

std::atomic<bool> ended{false};

void flushEverything() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (auto* logger = spdlog::default_logger_raw()) logger->flush();
}

}  // namespace

bool DispatchIsIdle() {
  return skdispatch::ThreadPool::shared().isIdle() && !skdispatch::mainLoopHasReadyBlocks();
}

bool DispatchRunHasEnded() { return ended.load(); }

int DispatchEndRun(int status, double maxSeconds) {
  if (!DispatchQueue::isMainThread()) skdispatch::fatal("DispatchEndRun called off the main thread");
  if (ended.exchange(true)) skdispatch::fatal("DispatchEndRun called twice");
  // A block the main queue runs may start more work, so the pool is asked again after each one.
  bool finished = MainRunLoop::runUntil(DispatchIsIdle, maxSeconds);
  // Work may have been queued between the last look and the close: the close looks once more.
  finished = skdispatch::ThreadPool::shared().close() && finished && !skdispatch::mainLoopHasReadyBlocks();
  if (!finished) {
    SK_LOG_WARN("background work still running {} s after the run ended; leaving it unfinished", maxSeconds);
    flushEverything();
    ::_exit(status);
  }
  flushEverything();
  return status;
}
