/*
 * Measures the view by image_ alone, so highlighted and animation images leave both size queries
 * unchanged.
 */
#include "platform/uikit/UIImageView.h"

UIImageView::UIImageView(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }

UIImageView::UIImageView(UIImagePtr image) : UIView(CGRectZero), image_(std::move(image)) {
  setUserInteractionEnabled(false);
  if (image_) setFrame({CGPointZero, image_->size()});
}

void UIImageView::setImage(UIImagePtr image) {
  image_ = std::move(image);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

CGSize UIImageView::intrinsicContentSize() const {
  if (!image_) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
  return image_->size();
}

// The offered size is ignored: a 100x50 image answers 100x50 even when offered 10x10.
CGSize UIImageView::sizeThatFits(CGSize size) const {
  (void)size;
  return image_ ? image_->size() : CGSizeZero;
}
