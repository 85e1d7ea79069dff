/*
 * Replaces the constant loaded from the nib with one device pixel.
 */
#include "HXCommon/HXSinglePixelLayoutConstraint.h"

#include "platform/uikit/UIScreen.h"

void HXSinglePixelLayoutConstraint::awakeFromNib() {
  NSLayoutConstraint::awakeFromNib();
  setConstant(1.0 / UIScreen::mainScreen().scale());
}
