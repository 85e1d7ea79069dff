// Skanvo/browser/SVCornerBadge.h — the triangular badge drawn in a page's top-right corner (the
// right angle at the top right), filled with its colour. Kept as data: the kit draws no pixels.
#pragma once

#include <memory>

#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIView.h"

class SVCornerBadge;
using SVCornerBadgePtr = std::shared_ptr<SVCornerBadge>;

class SVCornerBadge : public UIView {
 public:
  explicit SVCornerBadge(CGRect frame = CGRectZero) : UIView(frame) { setBackgroundColor(UIColor::clearColor()); }
  const UIColor& color() const { return color_; }
  void setColor(UIColor color) { color_ = color; }

 private:
  UIColor color_ = UIColor::clearColor();
};
