/*
 * Keeps a list of actions with event masks and runs the matching ones when events are sent. A
 * simulated tap goes through the same dispatch as a direct send, with highlight changes and the
 * control's own reaction in between. State setters report real changes through stateDidChange.
 */
#include "platform/uikit/UIControl.h"

void UIControl::addTargetActionForControlEvents(std::weak_ptr<const void> target, Action action,
                                                UIControlEvents events) {
  if (!action) return;
  actions_.push_back({UITargetAction<UIControl>::withTarget(std::move(target), std::move(action)), events});
}

void UIControl::addActionForControlEvents(Action action, UIControlEvents events) {
  if (!action) return;
  actions_.push_back({UITargetAction<UIControl>::withoutTarget(std::move(action)), events});
}

void UIControl::removeTargetForControlEvents(const std::weak_ptr<const void>& target, UIControlEvents events) {
  std::erase_if(actions_, [&](const Entry& e) {
    // Neither pointer ordering before the other means they share an owner; this works even after
    // the target has expired.
    bool sameTarget = e.pair.hasTarget && !e.pair.target.owner_before(target) && !target.owner_before(e.pair.target);
    return sameTarget && (e.events & events);
  });
  // Drop pairs whose target is gone while at it.
  std::erase_if(actions_, [](const Entry& e) { return e.pair.hasTarget && e.pair.target.expired(); });
}

size_t UIControl::actionCountForControlEvents(UIControlEvents events) const {
  size_t n = 0;
  for (auto& e : actions_)
    if (e.events & events) ++n;
  return n;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events) {
  // A copy: an action may add or remove actions, or release the control's last owner.
  auto keep = sharedAs<UIControl>();
  // An action removed during the pass is still in this copy, and one added waits for the next
  // send.
  auto entries = actions_;
  for (auto& e : entries)
    if (e.events & events) e.pair.invoke(*this);
}

bool UIControl::simulateTap() {
  if (!enabled_ || isHidden() || !isUserInteractionEnabled()) return false;
  // The touch-down actions may drop the last owner, and the steps after them still use the
  // control.
  auto keep = sharedAs<UIControl>();
  sendActionsForControlEvents(UIControlEventTouchDown);
  setHighlighted(true);
  setHighlighted(false);
  tapped();
  // Sent as one mask, so an action registered for both events runs once.
  sendActionsForControlEvents(UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered);
  return true;
}

void UIControl::setEnabled(bool enabled) {
  // Setting the same value again does not trigger stateDidChange.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  stateDidChange();
}

void UIControl::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
}

void UIControl::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
}

// Combines bits: disabled and selected give 2 | 4 = 6.
UIControlState UIControl::state() const {
  unsigned s = UIControlStateNormal;
  if (highlighted_) s |= UIControlStateHighlighted;
  if (!enabled_) s |= UIControlStateDisabled;
  if (selected_) s |= UIControlStateSelected;
  return UIControlState(s);
}
