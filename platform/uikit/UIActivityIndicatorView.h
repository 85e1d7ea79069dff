// platform/uikit/UIActivityIndicatorView.h — a spinner that is animating or not; hidden while
// stopped when hidesWhenStopped (the default).
#pragma once

#include "platform/uikit/UIView.h"

// Keeps the state of a spinner, its style, optional colour and whether it is animating, and
// answers size questions from its intrinsic size alone.
class UIActivityIndicatorView;
using UIActivityIndicatorViewPtr = std::shared_ptr<UIActivityIndicatorView>;

// The numbers are those of UIKit's own enum, which is why they jump from 2 to 100.
enum UIActivityIndicatorViewStyle : int {
  UIActivityIndicatorViewStyleWhiteLarge = 0,
  UIActivityIndicatorViewStyleWhite = 1,
  UIActivityIndicatorViewStyleGray = 2,
  UIActivityIndicatorViewStyleMedium = 100,
  UIActivityIndicatorViewStyleLarge = 101,
};

class UIActivityIndicatorView : public UIView {
 public:
  explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyleMedium);
  UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle s) { style_ = s; }
  std::optional<UIColor> color() const { return color_; }
  void setColor(std::optional<UIColor> c) { color_ = c; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool v);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // 20 points square (37 for the large styles).
  CGSize intrinsicContentSize() const override;
  // The offered size is ignored: offered 10 by 10 points, a medium spinner still asks for 20 by
  // 20.
  CGSize sizeThatFits(CGSize) const override { return intrinsicContentSize(); }

 private:
  UIActivityIndicatorViewStyle style_;
  // nullopt while no colour has been set.
  std::optional<UIColor> color_;
  bool hidesWhenStopped_ = true;
  // A new spinner is stopped until startAnimating is called.
  bool animating_ = false;
};
