/*
 * Holds a badge's colour and supplies the triangle and opaque fill for painting it.
 */
#include "Skanvo/browser/SVCornerBadge.h"

#include "platform/uikit/UIColor+System.h"

SVCornerBadge::SVCornerBadge(CGRect frame) : UIView(frame), badgeColor_(UIColor_System::systemOrangeColor()) {
  setBackgroundColor(UIColor::clearColor());
}

void SVCornerBadge::setBadgeColor(UIColor color) {
  badgeColor_ = color;
  setNeedsDisplay();
}

// Corners follow the rect's origin: x 10, y 20, 30 wide, 40 high gives (10, 20), (40, 20), (40,
// 60).
std::vector<CGPoint> SVCornerBadge::trianglePointsInRect(CGRect rect) {
  const double left = rect.origin.x, top = rect.origin.y;
  const double right = left + rect.size.width, bottom = top + rect.size.height;
  return {CGPointMake(left, top), CGPointMake(right, top), CGPointMake(right, bottom)};
}

UIColor SVCornerBadge::fillColor() const {
  return UIColor(badgeColor_.red(), badgeColor_.green(), badgeColor_.blue(), 1);
}
