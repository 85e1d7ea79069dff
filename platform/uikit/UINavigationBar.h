// platform/uikit/UINavigationBar.h — the bar at the top of a navigation controller: a stack of
// navigation items and the bar's look (picked up from UINavigationBar::appearance()).
#pragma once

#include <optional>
#include <vector>

#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIView.h"

class UINavigationBar;
using UINavigationBarPtr = std::shared_ptr<UINavigationBar>;

class UINavigationBar : public UIView {
 public:
  // A bar 44 points high with the appearance's values.
  explicit UINavigationBar(CGRect frame = CGRectMake(0, 0, 0, 44));
  static UIBarAppearance& appearance();

  UIBarStyle barStyle() const { return barStyle_; }
  void setBarStyle(UIBarStyle s) { barStyle_ = s; }
  std::optional<UIColor> barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> c) { barTintColor_ = c; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  std::optional<NSTextAttributes> titleTextAttributes() const { return titleTextAttributes_; }
  void setTitleTextAttributes(std::optional<NSTextAttributes> a) { titleTextAttributes_ = std::move(a); }
  UIImagePtr backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(UIImagePtr i) { backgroundImage_ = std::move(i); }
  UIImagePtr shadowImage() const { return shadowImage_; }
  void setShadowImage(UIImagePtr i) { shadowImage_ = std::move(i); }
  bool prefersLargeTitles() const { return prefersLargeTitles_; }
  void setPrefersLargeTitles(bool v) { prefersLargeTitles_ = v; }

  const std::vector<UINavigationItemPtr>& items() const { return items_; }
  void setItemsAnimated(std::vector<UINavigationItemPtr> items, bool animated) { (void)animated; items_ = std::move(items); }
  UINavigationItemPtr topItem() const { return items_.empty() ? nullptr : items_.back(); }
  // The item below the top one, nullptr when there is none.
  UINavigationItemPtr backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }
  void pushNavigationItemAnimated(UINavigationItemPtr item, bool animated);
  UINavigationItemPtr popNavigationItemAnimated(bool animated);
  // Whether the back button shows now: a back item exists and the top item does not hide it.
  bool isBackButtonVisible() const;

  CGSize sizeThatFits(CGSize size) const override { return {size.width, 44}; }

 private:
  UIBarStyle barStyle_ = UIBarStyleDefault;
  std::optional<UIColor> barTintColor_;
  bool translucent_ = true;
  std::optional<NSTextAttributes> titleTextAttributes_;
  UIImagePtr backgroundImage_;
  UIImagePtr shadowImage_;
  bool prefersLargeTitles_ = false;
  std::vector<UINavigationItemPtr> items_;
};
