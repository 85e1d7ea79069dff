// platform/uikit/UIVisualEffectView.h — a view standing for a blur of what lies behind it; the
// effect is recorded (nothing is drawn). Content goes into contentView().
#pragma once

#include <optional>

#include "platform/uikit/UIView.h"

enum UIBlurEffectStyle : int {
  UIBlurEffectStyleExtraLight = 0,
  UIBlurEffectStyleLight = 1,
  UIBlurEffectStyleDark = 2,
  UIBlurEffectStyleRegular = 4,
  UIBlurEffectStyleProminent = 5,
  UIBlurEffectStyleSystemMaterial = 8,
  UIBlurEffectStyleSystemMaterialDark = 18,
};

struct UIBlurEffect {
  UIBlurEffectStyle style = UIBlurEffectStyleRegular;
  static UIBlurEffect effectWithStyle(UIBlurEffectStyle s) { return {s}; }
  bool operator==(const UIBlurEffect&) const = default;
};

class UIVisualEffectView : public UIView {
 public:
  explicit UIVisualEffectView(std::optional<UIBlurEffect> effect = std::nullopt);
  std::optional<UIBlurEffect> effect() const { return effect_; }
  void setEffect(std::optional<UIBlurEffect> e) { effect_ = e; }
  // The view that holds the content, always filling the effect view.
  UIView* contentView() const { return contentView_.get(); }
  void layoutSubviews() override;

 private:
  std::optional<UIBlurEffect> effect_;
  UIViewPtr contentView_;
};
