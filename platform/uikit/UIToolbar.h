// platform/uikit/UIToolbar.h — a bar of bar button items (picked up look from
// UIToolbar::appearance()).
#pragma once

#include <optional>
#include <vector>

#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"

// Stores a toolbar's items and look as plain values; the setters only record them and request no
// layout. Items are shared with the caller, so changing an item also changes what the bar holds.
class UIToolbar;
using UIToolbarPtr = std::shared_ptr<UIToolbar>;

class UIToolbar : public UIView {
 public:
  explicit UIToolbar(CGRect frame = CGRectMake(0, 0, 0, 44));
  static UIBarAppearance& appearance();

  const std::vector<UIBarButtonItemPtr>& items() const { return items_; }
  void setItems(std::vector<UIBarButtonItemPtr> items) { items_ = std::move(items); }
  // The animated flag has no effect: the new items replace the old ones at once.
  void setItemsAnimated(std::vector<UIBarButtonItemPtr> items, bool animated) { (void)animated; setItems(std::move(items)); }
  UIBarStyle barStyle() const { return barStyle_; }
  void setBarStyle(UIBarStyle s) { barStyle_ = s; }
  std::optional<UIColor> barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> c) { barTintColor_ = c; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  // The height is 44 for any offered size, so sizeToFit keeps the width and changes only the
  // height: 320 by 60 becomes 320 by 44.
  CGSize sizeThatFits(CGSize size) const override { return {size.width, 44}; }

 private:
  std::vector<UIBarButtonItemPtr> items_;
  UIBarStyle barStyle_ = UIBarStyleDefault;
  std::optional<UIColor> barTintColor_;
  bool translucent_ = true;
};
