// platform/uikit/UIProgressView.h — a progress bar, 0…1.
#pragma once

#include "platform/uikit/UIView.h"

class UIProgressView;
using UIProgressViewPtr = std::shared_ptr<UIProgressView>;

enum UIProgressViewStyle : int { UIProgressViewStyleDefault = 0, UIProgressViewStyleBar = 1 };

// Holds a progress fraction and its colours as plain state, while the bar's height stays fixed at
// 4 points.
class UIProgressView : public UIView {
 public:
  explicit UIProgressView(UIProgressViewStyle style = UIProgressViewStyleDefault);
  UIProgressViewStyle progressViewStyle() const { return style_; }
  float progress() const { return progress_; }
  // Clamped to 0…1 (NaN counts as 0).
  void setProgress(float p);
  // The flag changes nothing here: the new value is stored before the call returns, with the same
  // clamping as setProgress.
  void setProgressAnimated(float p, bool animated) { (void)animated; setProgress(p); }
  // Empty until a tint is set, and setting an empty optional clears it again; the track tint works
  // the same way.
  std::optional<UIColor> progressTintColor() const { return progressTint_; }
  void setProgressTintColor(std::optional<UIColor> c) { progressTint_ = c; }
  std::optional<UIColor> trackTintColor() const { return trackTint_; }
  void setTrackTintColor(std::optional<UIColor> c) { trackTint_ = c; }
  CGSize sizeThatFits(CGSize size) const override { return {size.width, 4}; }
  // Only the height is intrinsic, so the width has to come from the layout.
  CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 4}; }

 private:
  UIProgressViewStyle style_;
  float progress_ = 0;
  std::optional<UIColor> progressTint_, trackTint_;
};
