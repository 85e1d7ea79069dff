// platform/uikit/UIRefreshControl.cpp — see UIRefreshControl.h.
#include "platform/uikit/UIRefreshControl.h"

#include "platform/uikit/UIScrollView.h"

UIRefreshControl::UIRefreshControl() { setHidden(true); }

void UIRefreshControl::beginRefreshing() {
  refreshing_ = true;
  setHidden(false);
}

void UIRefreshControl::endRefreshing() {
  // Keeps a control that was shown without refreshing from being hidden by a stray call.
  if (!refreshing_) return;
  refreshing_ = false;
  setHidden(true);
}

bool UIRefreshControl::simulatePullToRefresh() {
  // The cast also yields null for a control without a superview, so a detached control refuses the
  // pull.
  if (!isEnabled() || refreshing_ || !dynamic_cast<UIScrollView*>(superviewRaw())) return false;
  // Begins before sending, so an action that calls endRefreshing at once finds something to end.
  beginRefreshing();
  sendActionsForControlEvents(UIControlEventValueChanged);
  return true;
}
