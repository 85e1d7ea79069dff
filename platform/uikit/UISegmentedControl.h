// platform/uikit/UISegmentedControl.h — a row of segments of which one (or none) is selected.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIControl.h"

class UISegmentedControl;
using UISegmentedControlPtr = std::shared_ptr<UISegmentedControl>;

inline constexpr long UISegmentedControlNoSegment = -1;

class UISegmentedControl : public UIControl {
 public:
  explicit UISegmentedControl(CGRect frame = CGRectZero) : UIControl(frame) {}
  // Segments titled `items`, none selected.
  explicit UISegmentedControl(const std::vector<std::string>& items);

  size_t numberOfSegments() const { return segments_.size(); }
  // `index` is clamped to 0…count.
  void insertSegmentWithTitleAtIndexAnimated(const std::string& title, size_t index, bool animated);
  void insertSegmentWithImageAtIndexAnimated(UIImagePtr image, size_t index, bool animated);
  void removeSegmentAtIndexAnimated(size_t index, bool animated);
  void removeAllSegments();
  void setTitleForSegmentAtIndex(const std::string& title, size_t index);
  std::string titleForSegmentAtIndex(size_t index) const;  // empty outside the range
  void setImageForSegmentAtIndex(UIImagePtr image, size_t index);
  UIImagePtr imageForSegmentAtIndex(size_t index) const;
  void setEnabledForSegmentAtIndex(bool enabled, size_t index);
  bool isEnabledForSegmentAtIndex(size_t index) const;
  void setWidthForSegmentAtIndex(CGFloat width, size_t index);
  CGFloat widthForSegmentAtIndex(size_t index) const;

  // UISegmentedControlNoSegment or a valid index; others are refused (left unchanged).
  long selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(long index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool v) { momentary_ = v; }
  std::optional<UIColor> selectedSegmentTintColor() const { return selectedTint_; }
  void setSelectedSegmentTintColor(std::optional<UIColor> c) { selectedTint_ = c; }
  void setTitleTextAttributesForState(const NSTextAttributes& attributes, UIControlState state) {
    titleAttributes_[state] = attributes;
  }
  std::optional<NSTextAttributes> titleTextAttributesForState(UIControlState state) const;

  // A user tap on segment `index`: selects it (unless disabled) and sends value-changed when the
  // selection changed. Returns whether the tap was accepted.
  bool simulateTapSegmentAtIndex(size_t index);

 private:
  struct Segment {
    std::string title;
    UIImagePtr image;
    bool enabled = true;
    CGFloat width = 0;
  };
  std::vector<Segment> segments_;
  long selected_ = UISegmentedControlNoSegment;
  bool momentary_ = false;
  std::optional<UIColor> selectedTint_;
  std::map<unsigned, NSTextAttributes> titleAttributes_;
};
