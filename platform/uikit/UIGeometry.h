// platform/uikit/UIGeometry.h — edge insets and offsets of the interface kit.
#pragma once

#include "platform/graphics/CGGeometry.h"

struct UIEdgeInsets {
  CGFloat top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const UIEdgeInsets&) const = default;
};
inline constexpr UIEdgeInsets UIEdgeInsetsZero{0, 0, 0, 0};
inline constexpr UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
  return {top, left, bottom, right};
}
// `rect` shrunk by the insets (negative insets grow it).
inline CGRect UIEdgeInsetsInsetRect(CGRect rect, UIEdgeInsets insets) {
  return {{rect.origin.x + insets.left, rect.origin.y + insets.top},
          {rect.size.width - insets.left - insets.right, rect.size.height - insets.top - insets.bottom}};
}

struct UIOffset {
  CGFloat horizontal = 0, vertical = 0;
  bool operator==(const UIOffset&) const = default;
};

// A range of characters (UTF-8 code units in this system's strings).
struct NSRange {
  size_t location = 0;
  size_t length = 0;
  bool operator==(const NSRange&) const = default;
};
inline constexpr NSRange NSMakeRange(size_t location, size_t length) { return {location, length}; }

// The value a view answers for a size it has no natural value for.
inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;
