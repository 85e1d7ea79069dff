/*
 * Scrolling here means moving the bounds origin. Programmatic scrolls, rectangle scrolls and
 * simulated drags all end in setContentOffset, which runs the subclass hook and then tells the
 * delegate; simulated pinches likewise go through setZoomScale. Changes apply at once, and an
 * animated call merely adds a log record and, for offsets, a later delegate callback. Methods that
 * call the delegate hold a shared reference to the view, so a callback that drops the last outside
 * reference does not destroy it midway.
 */
#include "platform/uikit/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIWindow.h"

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) { setClipsToBounds(true); }

void UIScrollView::setRefreshControl(UIRefreshControlPtr control) {
  if (control == refreshControl_) return;
  // The old control leaves the view tree before the member is overwritten, because afterwards
  // nothing here would refer to it.
  if (refreshControl_) refreshControl_->removeFromSuperview();
  refreshControl_ = std::move(control);
  if (refreshControl_) addSubview(refreshControl_);
}

void UIScrollView::setContentOffset(CGPoint offset) {
  CGRect b = bounds();
  // An unchanged offset ends here, without hook or delegate call. The offset is not limited to the
  // content, so callers wanting that must clamp first, as scrollRectToVisibleAnimated does.
  if (b.origin == offset) return;
  b.origin = offset;
  setBounds(b);
  contentOffsetDidChange();
  auto keep = sharedAs<UIScrollView>();
  if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

void UIScrollView::setContentOffsetAnimated(CGPoint offset, bool animated) {
  // Compared before the offset is applied, since afterwards the two would be equal and the end
  // callback would never be queued.
  bool changed = !(offset == contentOffset());
  if (animated && changed) {
    UIViewAnimationRecord r;
    r.kind = UIViewAnimationRecord::Kind::Block;
    r.duration = 0.3;
    r.object = this;
    UIView::appendToAnimationLog(r);
  }
  setContentOffset(offset);
  if (animated && changed) {
    // The queued block holds the view weakly, so a pending callback neither prolongs its life nor
    // runs once it is gone. The delegate is looked up when the block runs.
    std::weak_ptr<UIScrollView> weak = sharedAs<UIScrollView>();
    DispatchQueue::main()->async([weak] {
      auto self = weak.lock();
      if (!self) return;
      if (auto d = self->delegate_.lock()) d->scrollViewDidEndScrollingAnimation(*self);
    });
  }
}

UIEdgeInsets UIScrollView::adjustedContentInset() const {
  UIEdgeInsets i = contentInset_;
  if (insetBehavior_ == UIScrollViewContentInsetAdjustmentNever) return i;
  UIEdgeInsets s = safeAreaInsets();
  i.top += s.top, i.bottom += s.bottom, i.left += s.left, i.right += s.right;
  return i;
}

void UIScrollView::scrollRectToVisibleAnimated(CGRect rect, bool animated) {
  CGRect b = bounds();
  CGPoint o = b.origin;
  // With a height of 800 and offset 0, a rect spanning y 900 to 950 gives offset 150. The far edge
  // is handled first, so for a rect larger than the view the near edge wins.
  if (CGRectGetMaxX(rect) > o.x + b.size.width) o.x = CGRectGetMaxX(rect) - b.size.width;
  if (rect.origin.x < o.x) o.x = rect.origin.x;
  if (CGRectGetMaxY(rect) > o.y + b.size.height) o.y = CGRectGetMaxY(rect) - b.size.height;
  if (rect.origin.y < o.y) o.y = rect.origin.y;
  UIEdgeInsets in = adjustedContentInset();
  // The max keeps the upper bound from falling below the lower one, which std::clamp requires.
  // Content smaller than the view therefore rests at minus the left or top inset.
  double maxX = std::max(-in.left, contentSize_.width + in.right - b.size.width);
  double maxY = std::max(-in.top, contentSize_.height + in.bottom - b.size.height);
  o.x = std::clamp(o.x, -in.left, maxX);
  o.y = std::clamp(o.y, -in.top, maxY);
  setContentOffsetAnimated(o, animated);
}

void UIScrollView::setZoomScale(CGFloat scale) {
  // The inner max keeps the range valid when the maximum is below the minimum; the minimum then
  // wins.
  scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
  auto keep = sharedAs<UIScrollView>();
  auto d = delegate_.lock();
  UIView* zoomView = d ? d->viewForZoomingInScrollView(*this) : nullptr;
  if (!zoomView) return;  // zooming needs a view to scale
  if (scale == zoomScale_) return;
  zoomScale_ = scale;
  zoomView->setTransform(CGAffineTransformMakeScale(scale, scale));
  // Scaling about the centre moves the frame's origin: a 100 by 100 view centred at (50, 50) has
  // its frame at (-50, -50) at scale 2. Subtracting that origin moves the centre to (100, 100),
  // and the content size becomes 200 by 200.
  CGRect f = zoomView->frame();
  // The zoomed view's top-left stays at the content origin.
  zoomView->setCenter({zoomView->center().x - f.origin.x, zoomView->center().y - f.origin.y});
  contentSize_ = zoomView->frame().size;
  d->scrollViewDidZoom(*this);
}

void UIScrollView::setZoomScaleAnimated(CGFloat scale, bool animated) {
  if (animated) {
    UIViewAnimationRecord r;
    r.duration = 0.3;
    r.object = this;
    UIView::appendToAnimationLog(r);
  }
  setZoomScale(scale);
}

void UIScrollView::simulateZoomToScale(CGFloat scale) {
  if (!isUserInteractionEnabled()) return;
  auto keep = sharedAs<UIScrollView>();
  auto d = delegate_.lock();
  UIView* zoomView = d ? d->viewForZoomingInScrollView(*this) : nullptr;
  if (!zoomView) return;
  d->scrollViewWillBeginZoomingWithView(*this, zoomView);
  setZoomScale(scale);
  // Passes the stored scale, which may differ from the requested one after clamping, and is sent
  // even if the scale did not change.
  if (auto d2 = delegate_.lock()) d2->scrollViewDidEndZoomingWithViewAtScale(*this, zoomView, zoomScale_);
}

void UIScrollView::simulateDragToContentOffset(CGPoint offset) {
  if (!scrollEnabled_ || !isUserInteractionEnabled()) return;
  auto keep = sharedAs<UIScrollView>();
  if (keyboardDismissMode_ != UIScrollViewKeyboardDismissModeNone) endEditing(true);
  if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
  setContentOffset(offset);
  if (auto d = delegate_.lock()) d->scrollViewDidEndDraggingWillDecelerate(*this, false);
}
