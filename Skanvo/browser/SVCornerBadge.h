// Skanvo/browser/SVCornerBadge.h — the triangular badge in a preview's upper-right corner behind
// a page count (document tiles and page cells).
#pragma once

#include <memory>

#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIView.h"

class SVCornerBadge;
using SVCornerBadgePtr = std::shared_ptr<SVCornerBadge>;

class SVCornerBadge : public UIView {
 public:
  // Clear background, badge colour system orange.
  explicit SVCornerBadge(CGRect frame = CGRectZero);

  UIColor badgeColor() const { return badgeColor_; }
  void setBadgeColor(UIColor color);

  // The three corners of the filled right triangle in the view's coordinates: top-left,
  // top-right, bottom-right of `rect` (the upper-right half).
  static std::vector<CGPoint> trianglePointsInRect(CGRect rect);
  // The fill: the badge colour's red, green and blue at alpha 1.
  UIColor fillColor() const;

 private:
  UIColor badgeColor_;
};
