// platform/uikit/UIScreen.h — the display: 390 × 844 points at scale 3 by default (a phone);
// settable for tests and for the tablet layout.
#pragma once

#include <memory>

#include "platform/graphics/CGGeometry.h"

class UIScreen {
 public:
  static UIScreen& mainScreen();
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect b) { bounds_ = b; }
  double scale() const { return scale_; }
  // Values ≤ 0 are ignored.
  void setScale(double s) {
    if (s > 0) scale_ = s;
  }
  double nativeScale() const { return scale_; }
  CGRect nativeBounds() const { return {{0, 0}, {bounds_.size.width * scale_, bounds_.size.height * scale_}}; }
  // Back to the phone defaults.
  void reset() { bounds_ = CGRectMake(0, 0, 390, 844), scale_ = 3; }

 private:
  UIScreen() = default;
  CGRect bounds_ = CGRectMake(0, 0, 390, 844);
  double scale_ = 3;
};
