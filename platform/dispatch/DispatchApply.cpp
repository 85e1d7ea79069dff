/*
 * Runs indexed blocks on the global queue, with a semaphore limiting how many are in flight and a
 * group marking when all are done.
 */
#include "platform/dispatch/DispatchApply.h"

#include <algorithm>
#include <memory>

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"

void dispatchApply(std::size_t iterations, std::size_t width, const std::function<void(std::size_t)>& block) {
  if (iterations == 0) return;
  auto slots = std::make_shared<DispatchSemaphore>(static_cast<long>(std::max<std::size_t>(1, width)));
  DispatchGroup group;
  for (std::size_t i = 0; i < iterations; ++i) {
    // With width 2, index 2 is held here until block 0 or 1 signals.
    slots->wait(-1);
    // `block` outlives every use: this function waits for the group before it returns.
    group.async(DispatchQueue::global(), [&block, slots, i] {
      block(i);
      slots->signal();
    });
  }
  group.wait(-1);
}
