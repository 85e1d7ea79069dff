/*
 * Builds navigation-bar items around a UIButton that shows a title and an image. The back button
 * and the title-with-left-image button share leftImageButton; the forward button and the
 * optional-parts button use placeImageRightOfTitle to swap the button's usual image-then-title
 * order through edge insets. The order of calls matters there: title, image and bounds must be set
 * before the insets, which are computed from the laid-out frames.
 */
#include "HXCommon/UIBarButtonItem+HXBase.h"

#include "HXCommon/HXCommonResources.h"
#include "HXCommon/UIImage+HXBase.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"

namespace UIBarButtonItem_HXBase {

namespace {

// L: the title's width in the bold system font 16, as a label sized to fit measures it.
CGFloat titleWidth(const std::string& title) {
  // The label is a throwaway used for measuring. The button draws its title in the regular weight,
  // so the bold measure usually leaves a little slack against truncation.
  auto label = std::make_shared<UILabel>();
  label->setFont(UIFont::boldSystemFontOfSize(16));
  label->setText(title);
  label->sizeToFit();
  return label->bounds().size.width;
}

// A weak pointer that was never given an object (as opposed to one whose object is gone).
bool isUnset(const std::weak_ptr<const void>& target) {
  std::weak_ptr<const void> empty;
  // Two weak pointers that order neither before the other share an owner, or both have none.
  // expired() would not do here, because it is true for an unset pointer and for one whose object
  // is gone.
  return !target.owner_before(empty) && !empty.owner_before(target);
}

void styleTitle(UIButton& button, const std::string& title, const std::optional<UIColor>& color) {
  button.titleLabel()->setFont(UIFont::systemFontOfSize(16));
  button.setTitleForState(title, UIControlStateNormal);
  // Without a colour the button type's own normal title colour stays; the disabled grey is set
  // either way.
  if (color) button.setTitleColorForState(*color, UIControlStateNormal);
  button.setTitleColorForState(UIColor::lightGrayColor(), UIControlStateDisabled);
}

// A missing image counts as zero width, so the width formulas hold for a title alone.
CGFloat imageWidth(const UIImagePtr& image) { return image ? image->size().width : 0; }

// The arrows ship in the framework's resource folder; an app may still put its own among its
// top-level resources.
UIImagePtr arrowImage(const std::string& name) {
  // The app's resources are tried both when there is no framework bundle and when the bundle lacks
  // this image.
  if (auto bundle = HXCommonResources::frameworkResourceBundle())
    if (auto image = HXCommonResources::imageNamed(name, bundle)) return image;
  return HXCommonResources::imageNamed(name);
}

UIImagePtr tinted(const UIImagePtr& image, const UIColor& color) {
  if (!image) return nullptr;
  // A failed tint is dropped and treated like a missing image: the button is still made, with its
  // title alone.
  auto result = UIImage_HXBase::imageWithTintColorHXBase(*image, color);
  return result ? *result : nullptr;
}

// Title left, image right: the insets swap them once the bounds are set.
void placeImageRightOfTitle(UIButton& button, CGFloat rightInsetExtra) {
  // The frames read below are valid once the button is laid out with its final bounds, so the
  // caller sets these first.
  button.layoutIfNeeded();
  CGFloat iv = button.imageView()->frame().size.width;
  CGFloat tl = button.titleLabel()->frame().size.width;
  // With iv 12, tl 40 and no extra, the title insets are left -17 and right 12, and the image
  // insets left 45 and right -40: the title moves over the image's place and the image moves past
  // the title. An extra of -20 lowers both right insets to -8 and -60.
  button.setTitleEdgeInsets(UIEdgeInsetsMake(0, -5 - iv, 0, iv + rightInsetExtra));
  button.setImageEdgeInsets(UIEdgeInsetsMake(0, tl + 5, 0, -tl + rightInsetExtra));
}

UIBarButtonItemPtr leftImageButton(UIButtonType type, const std::string& title, UIImagePtr image,
                                   const UIColor& color, std::weak_ptr<const void> target, UIControl::Action action) {
  auto button = std::make_shared<UIButton>(type, CGRectZero);
  styleTitle(*button, title, color);
  button->setImageForState(image, UIControlStateNormal);
  button->addTargetActionForControlEvents(std::move(target), std::move(action), UIControlEventTouchUpInside);
  // A title measured at 40 points with a 12-point image gives a width of 40 + 10 + 12 = 62.
  button->setBounds(CGRectMake(0, 0, titleWidth(title) + 10 + imageWidth(image), 30));
  button->setTitleEdgeInsets(UIEdgeInsetsMake(0, -15, 0, 0));
  // The image's left inset is 10 points more negative than the title's, so the image moves farther
  // left and the gap between them widens.
  button->setImageEdgeInsets(UIEdgeInsetsMake(0, -25, 0, 0));
  return UIBarButtonItem::initWithCustomView(button);
}

}  // namespace

UIBarButtonItemPtr ios7StyleBackButtonWithTitleAndColorTargetAction(const std::string& title, const UIColor& color,
                                                                    std::weak_ptr<const void> target,
                                                                    UIControl::Action action) {
  return leftImageButton(UIButtonTypeCustom, title, tinted(arrowImage("HXCommon_LessThan"), color), color,
                         std::move(target), std::move(action));
}

UIBarButtonItemPtr ios7StyleForwardButtonWithTitleAndColorTargetAction(const std::string& title, const UIColor& color,
                                                                       std::weak_ptr<const void> target,
                                                                       UIControl::Action action) {
  auto image = tinted(arrowImage("HXCommon_GreaterThan"), color);
  auto button = std::make_shared<UIButton>(UIButtonTypeCustom, CGRectZero);
  styleTitle(*button, title, color);
  button->setImageForState(image, UIControlStateNormal);
  button->addTargetActionForControlEvents(std::move(target), std::move(action), UIControlEventTouchUpInside);
  // The bounds come before placeImageRightOfTitle, which lays the button out in them; with the
  // initial zero rectangle it would read the wrong widths.
  button->setBounds(CGRectMake(0, 0, titleWidth(title) + 10 + imageWidth(image), 30));
  placeImageRightOfTitle(*button, -20);
  return UIBarButtonItem::initWithCustomView(button);
}

UIBarButtonItemPtr barButtonItemWithTitleAndImageAndColorTargetAction(const std::optional<std::string>& title,
                                                                      UIImagePtr image,
                                                                      const std::optional<UIColor>& color,
                                                                      std::weak_ptr<const void> target,
                                                                      UIControl::Action action) {
  auto button = std::make_shared<UIButton>(UIButtonTypeSystem, CGRectZero);
  if (title) styleTitle(*button, *title, color);
  if (color) button->setTintColor(*color);
  if (image) button->setImageForState(image, UIControlStateNormal);
  // Must be tested before the target is moved from. A target whose object is already gone still
  // counts as given and is attached.
  if (!isUnset(target) && action) {
    button->addTargetActionForControlEvents(std::move(target), std::move(action), UIControlEventTouchUpInside);
  }
  if (title && image) {
    button->setBounds(CGRectMake(0, 0, titleWidth(*title) + 10 + imageWidth(image), 30));
    placeImageRightOfTitle(*button, 0);
  } else {
    // Covers a title alone, an image alone and neither; with a single element there is nothing to
    // swap, so the insets stay untouched.
    button->sizeToFit();
  }
  return UIBarButtonItem::initWithCustomView(button);
}

UIBarButtonItemPtr buttonWithTitleLeftImageAndColorTargetAction(const std::string& title, UIImagePtr image,
                                                                const UIColor& color,
                                                                std::weak_ptr<const void> target,
                                                                UIControl::Action action) {
  // The colour goes to the title alone; the button's tint is not set here.
  return leftImageButton(UIButtonTypeSystem, title, std::move(image), color, std::move(target), std::move(action));
}

}  // namespace UIBarButtonItem_HXBase
