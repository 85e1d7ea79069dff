// platform/uikit/UIImageView.h — a view showing an image (or its highlighted image).
#pragma once

#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIView.h"

class UIImageView;
using UIImageViewPtr = std::shared_ptr<UIImageView>;

class UIImageView : public UIView {
 public:
  explicit UIImageView(CGRect frame = CGRectZero);
  // A view sized to the image (zero size without one), not user-interactive.
  explicit UIImageView(UIImagePtr image);

  UIImagePtr image() const { return image_; }
  void setImage(UIImagePtr image);
  UIImagePtr highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(UIImagePtr image) { highlightedImage_ = std::move(image); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool v) { highlighted_ = v; }
  // The image shown now: the highlighted one while highlighted (when set), else the image.
  UIImagePtr displayedImage() const { return highlighted_ && highlightedImage_ ? highlightedImage_ : image_; }

  const std::vector<UIImagePtr>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<UIImagePtr> images) { animationImages_ = std::move(images); }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double d) { animationDuration_ = d; }
  void startAnimating() { animating_ = !animationImages_.empty(); }
  void stopAnimating() { animating_ = false; }
  bool isAnimating() const { return animating_; }

  // The image's size in points (none without an image).
  CGSize intrinsicContentSize() const override;
  CGSize sizeThatFits(CGSize size) const override;

 private:
  UIImagePtr image_;
  UIImagePtr highlightedImage_;
  bool highlighted_ = false;
  std::vector<UIImagePtr> animationImages_;
  double animationDuration_ = 0;
  bool animating_ = false;
};
