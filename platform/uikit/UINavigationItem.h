// platform/uikit/UINavigationItem.h — what a view controller shows in the navigation bar.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIBarButtonItem.h"

// Stores what one view controller contributes to a navigation bar: its title, its buttons and its
// back-button settings. UINavigationController collects these items from its stack and gives them
// to the bar in the same order, so the last one describes the current screen and the one before it
// the way back. Left and right buttons are kept as lists, and the single-button getters expose the
// first entry of each.
class UINavigationItem;
using UINavigationItemPtr = std::shared_ptr<UINavigationItem>;

enum UINavigationItemLargeTitleDisplayMode : int {
  UINavigationItemLargeTitleDisplayModeAutomatic = 0,
  UINavigationItemLargeTitleDisplayModeAlways = 1,
  UINavigationItemLargeTitleDisplayModeNever = 2,
};

// The bar's list holds shared pointers, so a change to an item can be seen through the bar without
// setting the list again.
class UINavigationItem : public NSObject {
 public:
  // An item made without a title holds nullopt, which stays distinct from an empty string.
  explicit UINavigationItem(std::optional<std::string> title = std::nullopt) : title_(std::move(title)) {}

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
  UIViewPtr titleView() const { return titleView_; }
  void setTitleView(UIViewPtr v) { titleView_ = std::move(v); }
  const std::optional<std::string>& prompt() const { return prompt_; }
  void setPrompt(std::optional<std::string> p) { prompt_ = std::move(p); }

  // The first left/right item (nullptr when none); setting one replaces the whole list.
  UIBarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  void setLeftBarButtonItem(UIBarButtonItemPtr item);
  void setLeftBarButtonItemAnimated(UIBarButtonItemPtr item, bool animated) { (void)animated; setLeftBarButtonItem(std::move(item)); }
  UIBarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(UIBarButtonItemPtr item);
  void setRightBarButtonItemAnimated(UIBarButtonItemPtr item, bool animated) { (void)animated; setRightBarButtonItem(std::move(item)); }
  const std::vector<UIBarButtonItemPtr>& leftBarButtonItems() const { return left_; }
  // The list is stored as given: a null first entry makes leftBarButtonItem() return nullptr
  // although the list is not empty.
  void setLeftBarButtonItems(std::vector<UIBarButtonItemPtr> items) { left_ = std::move(items); }
  void setLeftBarButtonItemsAnimated(std::vector<UIBarButtonItemPtr> items, bool) { left_ = std::move(items); }
  // Right items, ordered from the right edge inward (as on the platform).
  const std::vector<UIBarButtonItemPtr>& rightBarButtonItems() const { return right_; }
  // Given [X, Y], rightBarButtonItem() returns X, the one nearest the right edge.
  void setRightBarButtonItems(std::vector<UIBarButtonItemPtr> items) { right_ = std::move(items); }
  void setRightBarButtonItemsAnimated(std::vector<UIBarButtonItemPtr> items, bool) { right_ = std::move(items); }
  // The item the next screen shows to come back here (nullptr: a back button titled with this
  // item's title).
  UIBarButtonItemPtr backBarButtonItem() const { return back_; }
  // Belongs to the screen returned to: with A below B on the stack, A's item supplies the button
  // while B is shown.
  void setBackBarButtonItem(UIBarButtonItemPtr item) { back_ = std::move(item); }
  bool hidesBackButton() const { return hidesBackButton_; }
  // Belongs to the screen on top: with A below B, setting it on B hides the way back to A, and
  // simulateTapBackButton() then refuses to pop.
  void setHidesBackButton(bool v) { hidesBackButton_ = v; }
  void setHidesBackButtonAnimated(bool v, bool animated) { (void)animated; hidesBackButton_ = v; }
  bool leftItemsSupplementBackButton() const { return leftItemsSupplementBackButton_; }
  void setLeftItemsSupplementBackButton(bool v) { leftItemsSupplementBackButton_ = v; }
  UINavigationItemLargeTitleDisplayMode largeTitleDisplayMode() const { return largeTitleDisplayMode_; }
  void setLargeTitleDisplayMode(UINavigationItemLargeTitleDisplayMode m) { largeTitleDisplayMode_ = m; }

 private:
  std::optional<std::string> title_;
  UIViewPtr titleView_;
  std::optional<std::string> prompt_;
  std::vector<UIBarButtonItemPtr> left_;
  std::vector<UIBarButtonItemPtr> right_;
  UIBarButtonItemPtr back_;
  bool hidesBackButton_ = false;
  bool leftItemsSupplementBackButton_ = false;
  UINavigationItemLargeTitleDisplayMode largeTitleDisplayMode_ = UINavigationItemLargeTitleDisplayModeAutomatic;
};
