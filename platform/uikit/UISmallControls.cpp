// Activity indicator, progress view, slider and segmented control.
#include <algorithm>
#include <cmath>

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UISlider.h"

// The bounds come from the style through intrinsicContentSize, so `style_` has to be set first. A
// new indicator is not animating and therefore starts hidden.
UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : style_(style) {
  setBounds({CGPointZero, intrinsicContentSize()});
  setHidden(true);
}

// While stopped, visibility follows the flag at once: passing false reveals a stopped indicator.
// While animating, the flag is only stored and takes effect at stopAnimating.
void UIActivityIndicatorView::setHidesWhenStopped(bool v) {
  hidesWhenStopped_ = v;
  if (!animating_) setHidden(v);
}

void UIActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

CGSize UIActivityIndicatorView::intrinsicContentSize() const {
  bool large = style_ == UIActivityIndicatorViewStyleWhiteLarge || style_ == UIActivityIndicatorViewStyleLarge;
  return large ? CGSize{37, 37} : CGSize{20, 20};
}

UIProgressView::UIProgressView(UIProgressViewStyle style) : style_(style) {}

// NaN is caught before the clamp because it compares false with both limits and would pass through
// std::clamp unchanged.
void UIProgressView::setProgress(float p) { progress_ = std::isnan(p) ? 0 : std::clamp(p, 0.0f, 1.0f); }

// NaN leaves the old value in place. This does not notify, so simulateSlideToValue can use it and
// decide on the events itself.
void UISlider::setValue(float v) {
  if (std::isnan(v)) return;
  value_ = std::clamp(v, minimum_, std::max(minimum_, maximum_));
}

// The minimum wins over a smaller maximum. With a range of 0 to 1, setting 5 raises the maximum to
// 5, and the last call then pulls the value up to 5.
void UISlider::setMinimumValue(float v) {
  minimum_ = v;
  if (maximum_ < minimum_) maximum_ = minimum_;
  setValue(value_);
}

// The mirror case: the new maximum drags a larger minimum down. With 0 to 1, setting -2 makes the
// minimum, maximum and value all -2.
void UISlider::setMaximumValue(float v) {
  maximum_ = v;
  if (minimum_ > maximum_) minimum_ = maximum_;
  setValue(value_);
}

bool UISlider::simulateSlideToValue(float v) {
  if (!isEnabled() || isHidden() || !isUserInteractionEnabled()) return false;
  // Holds a reference to the slider, since an action handler may drop the last outside one during
  // the sends below.
  auto keep = sharedAs<UISlider>();
  float old = value_;
  sendActionsForControlEvents(UIControlEventTouchDown);
  setValue(v);
  // Compared after clamping, so dragging to 7 with the value already at a maximum of 1 is no
  // change. Touch-up-inside is still sent in that case.
  bool changed = old != value_;
  if (changed) sendActionsForControlEvents(UIControlEventValueChanged);
  sendActionsForControlEvents(UIControlEventTouchUpInside);
  return changed;
}

UISegmentedControl::UISegmentedControl(const std::vector<std::string>& items) {
  for (auto& t : items) segments_.push_back({t, nullptr, true, 0});
}

void UISegmentedControl::insertSegmentWithTitleAtIndexAnimated(const std::string& title, size_t index, bool) {
  index = std::min(index, segments_.size());
  segments_.insert(segments_.begin() + long(index), Segment{title, nullptr, true, 0});
  // Keeps the same segment selected when it shifts right: with 2 selected, an insert at 1 gives 3.
  // No selection is -1, which is below every index and stays as it is.
  if (selected_ >= long(index)) ++selected_;
}

void UISegmentedControl::insertSegmentWithImageAtIndexAnimated(UIImagePtr image, size_t index, bool) {
  index = std::min(index, segments_.size());
  segments_.insert(segments_.begin() + long(index), Segment{"", std::move(image), true, 0});
  if (selected_ >= long(index)) ++selected_;
}

void UISegmentedControl::removeSegmentAtIndexAnimated(size_t index, bool) {
  if (index >= segments_.size()) return;
  segments_.erase(segments_.begin() + long(index));
  // Removing the selected segment clears the selection. Removing an earlier one shifts it left:
  // with 3 selected, removing 1 gives 2.
  if (selected_ == long(index)) selected_ = UISegmentedControlNoSegment;
  else if (selected_ > long(index)) --selected_;
}

void UISegmentedControl::removeAllSegments() {
  segments_.clear();
  selected_ = UISegmentedControlNoSegment;
}

void UISegmentedControl::setTitleForSegmentAtIndex(const std::string& title, size_t index) {
  if (index < segments_.size()) segments_[index].title = title;
}

std::string UISegmentedControl::titleForSegmentAtIndex(size_t index) const {
  return index < segments_.size() ? segments_[index].title : std::string();
}

void UISegmentedControl::setImageForSegmentAtIndex(UIImagePtr image, size_t index) {
  if (index < segments_.size()) segments_[index].image = std::move(image);
}

UIImagePtr UISegmentedControl::imageForSegmentAtIndex(size_t index) const {
  return index < segments_.size() ? segments_[index].image : nullptr;
}

void UISegmentedControl::setEnabledForSegmentAtIndex(bool enabled, size_t index) {
  if (index < segments_.size()) segments_[index].enabled = enabled;
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(size_t index) const {
  return index < segments_.size() && segments_[index].enabled;
}

void UISegmentedControl::setWidthForSegmentAtIndex(CGFloat width, size_t index) {
  if (index < segments_.size()) segments_[index].width = width;
}

CGFloat UISegmentedControl::widthForSegmentAtIndex(size_t index) const {
  return index < segments_.size() ? segments_[index].width : 0;
}

void UISegmentedControl::setSelectedSegmentIndex(long index) {
  if (index == UISegmentedControlNoSegment || (index >= 0 && size_t(index) < segments_.size())) selected_ = index;
}

std::optional<NSTextAttributes> UISegmentedControl::titleTextAttributesForState(UIControlState state) const {
  auto it = titleAttributes_.find(state);
  if (it == titleAttributes_.end()) return std::nullopt;
  return it->second;
}

bool UISegmentedControl::simulateTapSegmentAtIndex(size_t index) {
  if (!isEnabled() || isHidden() || !isUserInteractionEnabled() || index >= segments_.size() ||
      !segments_[index].enabled)
    return false;
  auto keep = sharedAs<UISegmentedControl>();
  // A momentary control sends even when the index did not change. The selection is reset only
  // after the send, so handlers can still read which segment was tapped.
  bool changed = selected_ != long(index);
  selected_ = long(index);
  if (changed || momentary_) sendActionsForControlEvents(UIControlEventValueChanged);
  if (momentary_) selected_ = UISegmentedControlNoSegment;
  return true;
}
