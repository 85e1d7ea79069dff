// platform/uikit/UIButton.h — a button with per-state title, title colour, image and background
// image; its title label and image view are placed from the content, title and image insets.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

class UIButton;
using UIButtonPtr = std::shared_ptr<UIButton>;

enum UIButtonType : int {
  UIButtonTypeCustom = 0,
  UIButtonTypeSystem = 1,
  UIButtonTypeDetailDisclosure = 2,
  UIButtonTypeInfoLight = 3,
  UIButtonTypeInfoDark = 4,
  UIButtonTypeContactAdd = 5,
  UIButtonTypeClose = 7,
};

class UIButton : public UIControl {
 public:
  explicit UIButton(CGRect frame = CGRectZero) : UIButton(UIButtonTypeCustom, frame) {}
  UIButton(UIButtonType type, CGRect frame);
  static UIButtonPtr buttonWithType(UIButtonType type) { return std::make_shared<UIButton>(type, CGRectZero); }

  UIButtonType buttonType() const { return type_; }

  // Per-state values: a state without its own value shows the normal state's.
  void setTitleForState(std::optional<std::string> title, UIControlState state);
  std::optional<std::string> titleForState(UIControlState state) const;
  void setAttributedTitleForState(std::optional<NSAttributedString> title, UIControlState state);
  std::optional<NSAttributedString> attributedTitleForState(UIControlState state) const;
  void setTitleColorForState(std::optional<UIColor> color, UIControlState state);
  // The title colour for `state`; a system button's default is its tint (light grey disabled),
  // a custom button's white.
  UIColor titleColorForState(UIControlState state) const;
  void setImageForState(UIImagePtr image, UIControlState state);
  UIImagePtr imageForState(UIControlState state) const;
  void setBackgroundImageForState(UIImagePtr image, UIControlState state);
  UIImagePtr backgroundImageForState(UIControlState state) const;

  std::optional<std::string> currentTitle() const { return titleForState(state()); }
  UIColor currentTitleColor() const { return titleColorForState(state()); }
  UIImagePtr currentImage() const { return imageForState(state()); }
  UIImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

  // The label and image view, with their frames placed for the current bounds and state.
  UILabel* titleLabel();
  UIImageView* imageView();

  UIEdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(UIEdgeInsets i);
  UIEdgeInsets titleEdgeInsets() const { return titleEdgeInsets_; }
  void setTitleEdgeInsets(UIEdgeInsets i);
  UIEdgeInsets imageEdgeInsets() const { return imageEdgeInsets_; }
  void setImageEdgeInsets(UIEdgeInsets i);
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool v) { adjustsImageWhenHighlighted_ = v; }
  bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool v) { adjustsImageWhenDisabled_ = v; }
  bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
  void setShowsTouchWhenHighlighted(bool v) { showsTouchWhenHighlighted_ = v; }

  // Image size + title size (measured in the title label's font) + content insets; the title
  // and image insets do not count, as on the platform.
  CGSize sizeThatFits(CGSize size) const override;
  CGSize intrinsicContentSize() const override { return sizeThatFits(bounds().size); }
  void layoutSubviews() override;
  void setEnabled(bool enabled) override;
  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;
  void tintColorDidChange() override { refreshContent(); }

 private:
  void refreshContent();
  void placeContent();
  void boundsSizeDidChange(CGSize) override { placeContent(); }
  template <class V>
  static const V* valueFor(const std::map<unsigned, V>& values, UIControlState state);
  UIButtonType type_;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, NSAttributedString> attributedTitles_;
  std::map<unsigned, UIColor> titleColors_;
  std::map<unsigned, UIImagePtr> images_;
  std::map<unsigned, UIImagePtr> backgroundImages_;
  UILabelPtr titleLabel_;
  UIImageViewPtr imageView_;
  UIEdgeInsets contentEdgeInsets_ = UIEdgeInsetsZero;
  UIEdgeInsets titleEdgeInsets_ = UIEdgeInsetsZero;
  UIEdgeInsets imageEdgeInsets_ = UIEdgeInsetsZero;
  bool adjustsImageWhenHighlighted_ = true;
  bool adjustsImageWhenDisabled_ = true;
  bool showsTouchWhenHighlighted_ = false;
};
