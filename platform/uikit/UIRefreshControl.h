// platform/uikit/UIRefreshControl.h — the pull-to-refresh control of a scroll view (a table's,
// usually). A user's pull starts it refreshing and sends value-changed; the owner does its work
// and calls endRefreshing. Starting it from code sends nothing, as on the platform. Main thread
// only.
#pragma once

#include <optional>
#include <string>

#include "platform/uikit/UIControl.h"

class UIRefreshControl;
using UIRefreshControlPtr = std::shared_ptr<UIRefreshControl>;

class UIRefreshControl : public UIControl {
 public:
  UIRefreshControl();

  bool isRefreshing() const { return refreshing_; }
  // Shows the control refreshing; sends no event.
  void beginRefreshing();
  // Hides it again; nothing when it is not refreshing.
  void endRefreshing();

  // The text under the spinner.
  const std::optional<std::string>& attributedTitle() const { return title_; }
  void setAttributedTitle(std::optional<std::string> title) { title_ = std::move(title); }

  // The user pulls the scroll view down past the control: when it is enabled and not already
  // refreshing, it starts refreshing and sends UIControlEventValueChanged. False when nothing
  // happened (disabled, already refreshing, or not on a scroll view).
  bool simulatePullToRefresh();

 private:
  bool refreshing_ = false;
  std::optional<std::string> title_;
};
