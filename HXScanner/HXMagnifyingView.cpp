/*
 * Computes the translation that brings a touched point of another view to the centre of a round
 * magnifier, and builds the drawing transform from it. The setters for view, scale and offset only
 * store their values, so they belong before setTouchPoint, which works out the translation.
 */
#include "HXScanner/HXMagnifyingView.h"

HXMagnifyingView::HXMagnifyingView() : UIView(CGRectMake(0, 0, 120, 120)) {
  setClipsToBounds(true);
  layer()->setMasksToBounds(true);
  layer()->setCornerRadius(bounds().size.width / 2);
  layer()->setBorderColor(UIColor::blackColor());
  layer()->setBorderWidth(6);
}

void HXMagnifyingView::boundsSizeDidChange(CGSize oldSize) {
  (void)oldSize;
  layer()->setCornerRadius(bounds().size.width / 2);
}

namespace {
// The coordinate to centre on, kept where the magnified picture still fills the magnifier.
double clampedCentre(double touch, double half, double extent, double offset) {
  // Example with a 120 point magnifier at scale 3 and no offset: half is 20, so in a view 300 wide
  // a touch at 5 gives 20 and one at 290 gives 280.
  const double upper = extent - 2 * offset - half;
  if (touch < half) return half;
  if (touch > upper) return upper;
  return touch;
}
}  // namespace

void HXMagnifyingView::setTouchPoint(CGPoint point) {
  touchPoint_ = point;
  const CGSize size = frame().size;
  const CGSize magnified = viewToMagnify_ ? viewToMagnify_->frame().size : CGSizeZero;
  const double hx = size.width / (2 * scale_);
  const double hy = size.height / (2 * scale_);
  translate_.x = -clampedCentre(point.x, hx, magnified.width, offset_.x) - offset_.x;
  translate_.y = -clampedCentre(point.y, hy, magnified.height, offset_.y) - offset_.y;
  // Added before scaling, so on screen the shift is scale times half the height.
  if (!scaleAtTouchPoint_) translate_.y += size.height / 2;
  setNeedsDisplay();
}

CGAffineTransform HXMagnifyingView::drawingTransform() const {
  const CGSize size = frame().size;
  CGAffineTransform t = CGAffineTransformMakeTranslation(size.width / 2, size.height / 2);
  t = CGAffineTransformScale(t, scale_, scale_);
  return CGAffineTransformTranslate(t, translate_.x, translate_.y);
}

CGPoint HXMagnifyingView::magnifiedPoint() const {
  return CGPointMake(-translate_.x - offset_.x, -translate_.y - offset_.y);
}
