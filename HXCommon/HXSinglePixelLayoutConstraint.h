// HXCommon/HXSinglePixelLayoutConstraint.h — a layout constraint whose constant becomes one
// device pixel (a hairline) once the constraint is complete.
#pragma once

#include "platform/uikit/NSLayoutConstraint.h"

class HXSinglePixelLayoutConstraint : public NSLayoutConstraint {
 public:
  using NSLayoutConstraint::NSLayoutConstraint;
  // The inherited behaviour, then the constant becomes 1 / the main screen's scale (0.5 points
  // at 2×, a third of a point at 3×).
  void awakeFromNib() override;
};
