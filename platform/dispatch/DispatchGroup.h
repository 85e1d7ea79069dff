// platform/dispatch/DispatchGroup.h — tracks a set of blocks and reports when all have finished.
#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/DispatchQueue.h"

class DispatchGroup;
using DispatchGroupPtr = std::shared_ptr<DispatchGroup>;

// A counter of unfinished work. Blocks queued through it keep its state alive, so a group may be
// released (or live on the stack) while its work still runs.
class DispatchGroup {
 public:
  DispatchGroup();

  // Counts one more unit of unfinished work.
  void enter();
  // Marks one unit finished; the last one queues every pending notify block and wakes waiters.
  // Leaving more often than entering is a programming error (aborts).
  void leave();
  // Queues `block` on `queue` as one unit of the group's work.
  void async(const DispatchQueuePtr& queue, std::function<void()> block);
  // Queues `block` on `queue` once the group has no unfinished work (at once if it has none now).
  void notify(const DispatchQueuePtr& queue, std::function<void()> block);
  // Waits until the group has no unfinished work. `timeoutSeconds` is real time; negative waits
  // without limit. Returns false when the time ran out first.
  bool wait(double timeoutSeconds);

 private:
  struct State;
  std::shared_ptr<State> state_;
};
