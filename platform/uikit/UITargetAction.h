// platform/uikit/UITargetAction.h — one target-action pair: a weakly held target and the block
// that stands for its action selector. A pair whose target has been released is skipped.
#pragma once

#include <functional>
#include <memory>

template <class Sender>
struct UITargetAction {
  using Action = std::function<void(Sender& sender)>;

  // Without a target the action always runs; with one, only while the target lives.
  std::weak_ptr<const void> target;
  bool hasTarget = false;
  Action action;

  // Runs the action unless its target is gone. Returns whether it ran.
  bool invoke(Sender& sender) const {
    if (!action) return false;
    std::shared_ptr<const void> keep;
    if (hasTarget) {
      keep = target.lock();
      if (!keep) return false;
    }
    action(sender);
    return true;
  }
  // A pair that runs only while `target` lives.
  static UITargetAction withTarget(std::weak_ptr<const void> target, Action action) {
    UITargetAction pair;
    pair.target = std::move(target);
    pair.hasTarget = true;
    pair.action = std::move(action);
    return pair;
  }
  // A pair without a target: it always runs.
  static UITargetAction withoutTarget(Action action) {
    UITargetAction pair;
    pair.action = std::move(action);
    return pair;
  }
};
