// platform/uikit/UISwitch.h — an on/off switch; a tap flips it and sends value-changed.
#pragma once

#include "platform/uikit/UIControl.h"

class UISwitch;
using UISwitchPtr = std::shared_ptr<UISwitch>;

class UISwitch : public UIControl {
 public:
  // A switch always has the platform's size, 51 × 31 points, whatever frame is given.
  explicit UISwitch(CGRect frame = CGRectZero);
  bool isOn() const { return on_; }
  void setOn(bool on) { on_ = on; }
  void setOnAnimated(bool on, bool animated) { (void)animated; on_ = on; }
  std::optional<UIColor> onTintColor() const { return onTintColor_; }
  void setOnTintColor(std::optional<UIColor> c) { onTintColor_ = c; }
  std::optional<UIColor> thumbTintColor() const { return thumbTintColor_; }
  void setThumbTintColor(std::optional<UIColor> c) { thumbTintColor_ = c; }
  CGSize sizeThatFits(CGSize) const override { return {51, 31}; }
  CGSize intrinsicContentSize() const override { return {51, 31}; }

 protected:
  // A tap flips the switch and sends value-changed.
  void tapped() override;

 private:
  bool on_ = false;
  std::optional<UIColor> onTintColor_;
  std::optional<UIColor> thumbTintColor_;
};
