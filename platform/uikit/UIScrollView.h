// platform/uikit/UIScrollView.h — a view whose bounds origin is its content offset, with
// content size and insets, and zooming that scales the delegate's zooming view.
#pragma once

#include "platform/uikit/UIRefreshControl.h"
#include "platform/uikit/UIView.h"

class UIScrollView;
using UIScrollViewPtr = std::shared_ptr<UIScrollView>;

// Optional methods.
class UIScrollViewDelegate {
 public:
  virtual ~UIScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(UIScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidZoom(UIScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewWillBeginDragging(UIScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndDraggingWillDecelerate(UIScrollView& scrollView, bool decelerate) {
    (void)scrollView, (void)decelerate;
  }
  virtual void scrollViewDidEndDecelerating(UIScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) { (void)scrollView; }
  // The view that zooming scales; nullptr (the default) disables zooming.
  virtual UIView* viewForZoomingInScrollView(UIScrollView& scrollView) { (void)scrollView; return nullptr; }
  virtual void scrollViewWillBeginZoomingWithView(UIScrollView& scrollView, UIView* view) {
    (void)scrollView, (void)view;
  }
  virtual void scrollViewDidEndZoomingWithViewAtScale(UIScrollView& scrollView, UIView* view, CGFloat scale) {
    (void)scrollView, (void)view, (void)scale;
  }
};

enum UIScrollViewKeyboardDismissMode : int {
  UIScrollViewKeyboardDismissModeNone = 0,
  UIScrollViewKeyboardDismissModeOnDrag = 1,
  UIScrollViewKeyboardDismissModeInteractive = 2,
};

enum UIScrollViewContentInsetAdjustmentBehavior : int {
  UIScrollViewContentInsetAdjustmentAutomatic = 0,
  UIScrollViewContentInsetAdjustmentScrollableAxes = 1,
  UIScrollViewContentInsetAdjustmentNever = 2,
  UIScrollViewContentInsetAdjustmentAlways = 3,
};

class UIScrollView : public UIView {
 public:
  explicit UIScrollView(CGRect frame = CGRectZero);

  // The bounds origin. Setting it calls scrollViewDidScroll when it changes.
  CGPoint contentOffset() const { return bounds().origin; }
  void setContentOffset(CGPoint offset);
  // Applies at once (the animation is logged) and calls scrollViewDidEndScrollingAnimation on
  // the main queue when animated.
  void setContentOffsetAnimated(CGPoint offset, bool animated);
  CGSize contentSize() const { return contentSize_; }
  void setContentSize(CGSize s) { contentSize_ = s; }
  UIEdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(UIEdgeInsets i) { contentInset_ = i; }
  // The content inset plus the safe-area insets when adjustment is automatic or always.
  UIEdgeInsets adjustedContentInset() const;
  UIScrollViewContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return insetBehavior_; }
  void setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentBehavior b) { insetBehavior_ = b; }
  UIEdgeInsets scrollIndicatorInsets() const { return scrollIndicatorInsets_; }
  void setScrollIndicatorInsets(UIEdgeInsets i) { scrollIndicatorInsets_ = i; }
  // Scrolls the least distance that shows `rect` (content coordinates), within the content.
  void scrollRectToVisibleAnimated(CGRect rect, bool animated);

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool v) { scrollEnabled_ = v; }
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool v) { pagingEnabled_ = v; }
  bool bounces() const { return bounces_; }
  void setBounces(bool v) { bounces_ = v; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool v) { alwaysBounceVertical_ = v; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool v) { alwaysBounceHorizontal_ = v; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool v) { showsVertical_ = v; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool v) { showsHorizontal_ = v; }
  UIScrollViewKeyboardDismissMode keyboardDismissMode() const { return keyboardDismissMode_; }
  void setKeyboardDismissMode(UIScrollViewKeyboardDismissMode m) { keyboardDismissMode_ = m; }
  bool isDragging() const { return false; }
  bool isDecelerating() const { return false; }

  // Zooming: the scale is clamped to [minimumZoomScale, maximumZoomScale] and applied as the
  // zooming view's transform; the content size becomes that view's frame size.
  CGFloat zoomScale() const { return zoomScale_; }
  void setZoomScale(CGFloat scale);
  void setZoomScaleAnimated(CGFloat scale, bool animated);
  CGFloat minimumZoomScale() const { return minimumZoomScale_; }
  void setMinimumZoomScale(CGFloat s) { minimumZoomScale_ = s; }
  CGFloat maximumZoomScale() const { return maximumZoomScale_; }
  void setMaximumZoomScale(CGFloat s) { maximumZoomScale_ = s; }
  bool isZooming() const { return false; }
  // A user pinch ending at `scale` (calls will-begin, did-zoom and did-end-zooming).
  void simulateZoomToScale(CGFloat scale);
  // A user drag to `offset` (will-begin-dragging, did-scroll, did-end-dragging).
  void simulateDragToContentOffset(CGPoint offset);

  // The pull-to-refresh control, a subview while set; nullptr when there is none.
  const UIRefreshControlPtr& refreshControl() const { return refreshControl_; }
  void setRefreshControl(UIRefreshControlPtr control);

  std::weak_ptr<UIScrollViewDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<UIScrollViewDelegate> d) { delegate_ = std::move(d); }

 protected:
  // Called after the content offset changed (before the delegate hears of it).
  virtual void contentOffsetDidChange() {}

 private:
  CGSize contentSize_ = CGSizeZero;
  UIEdgeInsets contentInset_ = UIEdgeInsetsZero;
  UIEdgeInsets scrollIndicatorInsets_ = UIEdgeInsetsZero;
  UIScrollViewContentInsetAdjustmentBehavior insetBehavior_ = UIScrollViewContentInsetAdjustmentAutomatic;
  bool scrollEnabled_ = true;
  bool pagingEnabled_ = false;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool showsVertical_ = true;
  bool showsHorizontal_ = true;
  UIScrollViewKeyboardDismissMode keyboardDismissMode_ = UIScrollViewKeyboardDismissModeNone;
  CGFloat zoomScale_ = 1;
  CGFloat minimumZoomScale_ = 1;
  CGFloat maximumZoomScale_ = 1;
  std::weak_ptr<UIScrollViewDelegate> delegate_;
  UIRefreshControlPtr refreshControl_;
};
