/*
 * Keeps a stack of open transactions: begin pushes one, the setters and getters work on the
 * innermost, and commit pops it and queues its completion block. With none open, the setters do
 * nothing and the getters return the defaults.
 */
#include "platform/uikit/CATransaction.h"

#include <vector>

#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {
// Main-thread state: the open transactions, innermost last.
struct Frame {
  std::function<void()> completion;
  double duration = 0.25;
  bool disableActions = false;
};
std::vector<Frame>& frames() {
  static std::vector<Frame> f;
  return f;
}
}  // namespace

// A nested transaction starts from the defaults, not from its parent: inside an outer duration of
// 1.0 the inner one reads 0.25 until set.
void CATransaction::begin() { frames().push_back({}); }

void CATransaction::commit() {
  if (frames().empty()) {
    SK_LOG_WARN("CATransaction commit without begin");
    return;
  }
  // Moved out before the pop, which destroys the stored element.
  auto frame = std::move(frames().back());
  frames().pop_back();
  // Transitions started inside queued their final steps already, so the completion runs after them.
  if (frame.completion) DispatchQueue::main()->async(std::move(frame.completion));
}

void CATransaction::setCompletionBlock(std::function<void()> block) {
  if (frames().empty()) return;
  frames().back().completion = std::move(block);
}

void CATransaction::setAnimationDuration(double seconds) {
  if (!frames().empty()) frames().back().duration = seconds;
}

double CATransaction::animationDuration() { return frames().empty() ? 0.25 : frames().back().duration; }

void CATransaction::setDisableActions(bool disable) {
  if (!frames().empty()) frames().back().disableActions = disable;
}

bool CATransaction::disableActions() { return !frames().empty() && frames().back().disableActions; }
