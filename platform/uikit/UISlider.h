// platform/uikit/UISlider.h — a value between a minimum and a maximum.
#pragma once

#include "platform/uikit/UIControl.h"

class UISlider;
using UISliderPtr = std::shared_ptr<UISlider>;

class UISlider : public UIControl {
 public:
  explicit UISlider(CGRect frame = CGRectZero) : UIControl(frame) {}
  float value() const { return value_; }
  // Clamped to the range; sends nothing.
  void setValue(float v);
  void setValueAnimated(float v, bool animated) { (void)animated; setValue(v); }
  float minimumValue() const { return minimum_; }
  void setMinimumValue(float v);
  float maximumValue() const { return maximum_; }
  void setMaximumValue(float v);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool v) { continuous_ = v; }
  std::optional<UIColor> minimumTrackTintColor() const { return minTint_; }
  void setMinimumTrackTintColor(std::optional<UIColor> c) { minTint_ = c; }
  std::optional<UIColor> maximumTrackTintColor() const { return maxTint_; }
  void setMaximumTrackTintColor(std::optional<UIColor> c) { maxTint_ = c; }
  // A user drag to `v` (clamped): sets the value and sends value-changed when it changed (and
  // touch-up-inside at the end). Nothing when disabled. Returns whether the value changed.
  bool simulateSlideToValue(float v);
  CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 31}; }

 private:
  float value_ = 0;
  float minimum_ = 0;
  float maximum_ = 1;
  bool continuous_ = true;
  std::optional<UIColor> minTint_, maxTint_;
};
