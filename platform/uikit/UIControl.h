// platform/uikit/UIControl.h — a view that sends actions to targets on events. Tests (and the
// command line standing in for touches) drive controls with sendActionsForControlEvents or
// simulateTap.
#pragma once

#include <vector>

#include "platform/uikit/UITargetAction.h"
#include "platform/uikit/UIView.h"

class UIControl;
using UIControlPtr = std::shared_ptr<UIControl>;

enum UIControlEvents : unsigned {
  UIControlEventTouchDown = 1 << 0,
  UIControlEventTouchDownRepeat = 1 << 1,
  UIControlEventTouchDragInside = 1 << 2,
  UIControlEventTouchDragOutside = 1 << 3,
  UIControlEventTouchDragEnter = 1 << 4,
  UIControlEventTouchDragExit = 1 << 5,
  UIControlEventTouchUpInside = 1 << 6,
  UIControlEventTouchUpOutside = 1 << 7,
  UIControlEventTouchCancel = 1 << 8,
  UIControlEventValueChanged = 1 << 12,
  UIControlEventPrimaryActionTriggered = 1 << 13,
  UIControlEventEditingDidBegin = 1 << 16,
  UIControlEventEditingChanged = 1 << 17,
  UIControlEventEditingDidEnd = 1 << 18,
  UIControlEventEditingDidEndOnExit = 1 << 19,
  UIControlEventAllTouchEvents = 0x00000FFF,
  UIControlEventAllEditingEvents = 0x000F0000,
  UIControlEventAllEvents = 0xFFFFFFFF,
};
inline UIControlEvents operator|(UIControlEvents a, UIControlEvents b) { return UIControlEvents(unsigned(a) | unsigned(b)); }

enum UIControlState : unsigned {
  UIControlStateNormal = 0,
  UIControlStateHighlighted = 1 << 0,
  UIControlStateDisabled = 1 << 1,
  UIControlStateSelected = 1 << 2,
  UIControlStateFocused = 1 << 3,
};
inline UIControlState operator|(UIControlState a, UIControlState b) { return UIControlState(unsigned(a) | unsigned(b)); }

enum UIControlContentHorizontalAlignment : int {
  UIControlContentHorizontalAlignmentCenter = 0,
  UIControlContentHorizontalAlignmentLeft = 1,
  UIControlContentHorizontalAlignmentRight = 2,
  UIControlContentHorizontalAlignmentFill = 3,
  UIControlContentHorizontalAlignmentLeading = 4,
  UIControlContentHorizontalAlignmentTrailing = 5,
};
enum UIControlContentVerticalAlignment : int {
  UIControlContentVerticalAlignmentCenter = 0,
  UIControlContentVerticalAlignmentTop = 1,
  UIControlContentVerticalAlignmentBottom = 2,
  UIControlContentVerticalAlignmentFill = 3,
};

class UIControl : public UIView {
 public:
  using Action = UITargetAction<UIControl>::Action;
  using UIView::UIView;

  // Adds an action for `events`, run only while `target` lives (pass weakTarget() of an object
  // under construction, or any weak_ptr).
  void addTargetActionForControlEvents(std::weak_ptr<const void> target, Action action, UIControlEvents events);
  // Adds an action without a target: it runs for as long as the control has it.
  void addActionForControlEvents(Action action, UIControlEvents events);
  // Removes every action of `target` for the given events (all targets when target is empty and
  // removeAll is true).
  void removeTargetForControlEvents(const std::weak_ptr<const void>& target, UIControlEvents events);
  void removeAllActions() { actions_.clear(); }
  // The number of actions registered for any of `events`.
  size_t actionCountForControlEvents(UIControlEvents events) const;

  // Runs the actions registered for any of `events`, in the order they were added, skipping
  // those whose target is gone. Runs even when the control is disabled (as on the platform).
  void sendActionsForControlEvents(UIControlEvents events);
  // A user tap: nothing when the control is disabled, hidden or not interactive; otherwise
  // touch-down, then the control's own reaction (tapped()), then touch-up-inside (and
  // primary-action-triggered). Returns whether the tap reached the control.
  bool simulateTap();

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  // Normal, or the combination of highlighted, disabled and selected in force.
  UIControlState state() const;
  UIControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(UIControlContentHorizontalAlignment a) { hAlign_ = a; setNeedsLayout(); }
  UIControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(UIControlContentVerticalAlignment a) { vAlign_ = a; setNeedsLayout(); }
  bool isTracking() const { return false; }

 protected:
  // What a tap does to the control itself before touch-up-inside is sent (a switch flips).
  virtual void tapped() {}
  virtual void stateDidChange() {}

 private:
  struct Entry {
    UITargetAction<UIControl> pair;
    UIControlEvents events;
  };
  std::vector<Entry> actions_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  UIControlContentHorizontalAlignment hAlign_ = UIControlContentHorizontalAlignmentCenter;
  UIControlContentVerticalAlignment vAlign_ = UIControlContentVerticalAlignmentCenter;
};
