// HXCloud/core/HXCloudTimedCall.h — time limits for the session operations the framework waits
// for. A session that never answers must not hold a queue slot, a task's group or a pending
// status forever, so each waiting party takes either the session's first answer or, after the
// time limit, a "connection" failure — whichever comes first; anything later is ignored.
//
// The limits are configuration values (SKConfig): "cloud.uploadTimeoutSeconds" (default 300) for
// uploads, "cloud.operationTimeoutSeconds" (default 60) for renames and moves. A value that is not
// a positive number is ignored with a warning naming the key.
#pragma once

#include <atomic>
#include <memory>

namespace HXCloudTimeLimits {
inline constexpr const char* kUploadKey = "cloud.uploadTimeoutSeconds";
inline constexpr const char* kOperationKey = "cloud.operationTimeoutSeconds";
// Seconds an upload may take before it counts as failed ("connection").
double uploadSeconds();
// Seconds a rename or move may take.
double operationSeconds();
}  // namespace HXCloudTimeLimits

// A party waiting for one answer. Owned by a shared_ptr; the clock watches it weakly, so an
// answered call is released at once.
class HXCloudTimedCall {
 public:
  virtual ~HXCloudTimedCall() = default;

 protected:
  // Starts the clock: after `seconds` (real time on the dispatch clock), timeLimitPassed() runs
  // once on a worker thread, unless an answer was claimed first or `self` is gone.
  static void armTimeLimit(const std::weak_ptr<HXCloudTimedCall>& self, double seconds);
  // True for exactly one caller: the first answer, or the time limit.
  bool claimAnswer() { return !answered_.exchange(true); }
  // The time limit passed without an answer.
  virtual void timeLimitPassed() = 0;

 private:
  std::atomic<bool> answered_{false};
};
