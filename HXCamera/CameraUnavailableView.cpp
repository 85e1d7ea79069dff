// HXCamera/CameraUnavailableView.cpp — see CameraUnavailableView.h.
#include "HXCamera/CameraUnavailableView.h"

#include <cstdio>
#include <cstdlib>

#include "HXCamera/HXCameraConstants.h"

namespace {
// Builds the panel in one of two shapes. Both constructors first run makeControls, which creates
// the label, icon, button and stack. The plain one then adds only the blur, while the other puts
// the controls on screen, fills in their texts and centres them. In the plain panel the controls
// still exist, so the accessors return objects, but they are given no superview here. A tap on the
// button reaches the stored block through didTapActionButton.
UIFont semiboldSystemFont(double size) {
  // An empty result for the named font selects the bold system font of the same size. value_or
  // builds that fallback on each call, used or not.
  return UIFont::fontWithNameSize("OpenSans-Semibold", size).value_or(UIFont::boldSystemFontOfSize(size));
}
}  // namespace

void CameraUnavailableView::makeControls() {
  unavailableLabel_ = std::make_shared<UILabel>();
  unavailableLabel_->setFont(semiboldSystemFont(17));
  // Zero means no line limit, so a long reason wraps instead of being cut.
  unavailableLabel_->setNumberOfLines(0);
  unavailableLabel_->setTextColor(UIColor::whiteColor());
  unavailableLabel_->setTextAlignment(NSTextAlignment::Center);
  unavailableImageView_ = std::make_shared<UIImageView>(Images::cameraIcon());
  unavailableImageView_->setContentMode(UIViewContentModeScaleAspectFit);
  unavailableImageView_->setTintColor(UIColor::lightGrayColor());
  actionButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
  actionButton_->titleLabel()->setFont(semiboldSystemFont(17));
  actionButton_->layer()->setBorderWidth(1);
  actionButton_->layer()->setBorderColor(UIColor::whiteColor());
  actionButton_->layer()->setCornerRadius(4);
  actionButton_->setContentEdgeInsets({8, 8, 8, 8});
  actionButton_->setHidden(true);
  containerStackView_ = std::make_shared<UIStackView>();
  containerStackView_->setAxis(UILayoutConstraintAxisVertical);
  containerStackView_->setAlignment(UIStackViewAlignmentCenter);
  containerStackView_->setSpacing(defaultSpacing);
}

CameraUnavailableView::CameraUnavailableView() : UIView(CGRectZero) {
  makeControls();
  // addBlurView is virtual, but a call from a constructor runs this class's version, not an
  // override in a subclass.
  addBlurView();
}

CameraUnavailableView::CameraUnavailableView(const std::string& reason, bool showActionButton,
                                             std::optional<std::string> buttonTitle, std::function<void()> actionBlock)
    : UIView(CGRectZero), actionBlock_(std::move(actionBlock)) {
  makeControls();
  setTranslatesAutoresizingMaskIntoConstraints(false);
  actionButton_->setTitleForState(std::move(buttonTitle), UIControlStateNormal);
  unavailableLabel_->setText(reason);
  addSubview(containerStackView_);
  containerStackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  for (const UIViewPtr& v : std::vector<UIViewPtr>{unavailableImageView_, unavailableLabel_, actionButton_})
    containerStackView_->addArrangedSubview(v);
  // A stack view gives no room to a hidden arranged subview, so without the button the icon and
  // the reason stay centred.
  actionButton_->setHidden(!showActionButton);
  auto target = weakTarget();
  actionButton_->addTargetActionForControlEvents(target, [this](UIControl&) { didTapActionButton(); },
                                                 UIControlEventTouchUpInside);
  unavailableImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Both icon sides are a quarter of the panel's width: a panel 320 wide gives 80 by 80. The
  // centred stack may then be at most 304 wide, which leaves 8 points on each side.
  NSLayoutConstraint::activateConstraints({
      unavailableImageView_->widthAnchor().constraintEqualToAnchorMultiplier(widthAnchor(), 0.25),
      unavailableImageView_->heightAnchor().constraintEqualToAnchorMultiplier(widthAnchor(), 0.25),
      containerStackView_->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
      containerStackView_->centerYAnchor().constraintEqualToAnchor(centerYAnchor()),
      containerStackView_->widthAnchor().constraintLessThanOrEqualToAnchorConstant(widthAnchor(), -16),
      containerStackView_->heightAnchor().constraintLessThanOrEqualToAnchor(heightAnchor()),
  });
}

void CameraUnavailableView::initWithCoder() {
  std::fprintf(stderr, "Fatal error: init(coder:) has not been implemented\n");
  std::abort();
}

void CameraUnavailableView::addBlurView() {
  blurView_ = std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyleDark));
  blurView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(blurView_);
  NSLayoutConstraint::activateConstraints({
      blurView_->widthAnchor().constraintEqualToAnchor(widthAnchor()),
      blurView_->heightAnchor().constraintEqualToAnchor(heightAnchor()),
      blurView_->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
      blurView_->centerYAnchor().constraintEqualToAnchor(centerYAnchor()),
  });
}

void CameraUnavailableView::didTapActionButton() {
  // The block may be empty, as it is after the plain constructor, and calling an empty
  // std::function throws.
  if (actionBlock_) actionBlock_();
}
