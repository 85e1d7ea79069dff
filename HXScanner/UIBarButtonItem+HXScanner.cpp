/*
 * Builds a bar item around a system button whose look is set piece by piece. Image, title and font
 * go in first because sizeToFit measures them; the bounds and insets are then derived from the
 * measured width, so moving the fitting earlier would give a wrong size. The caller decides only
 * the colours and what a tap does.
 */
#include "HXScanner/UIBarButtonItem+HXScanner.h"

#include "HXCommon/HXCommonResources.h"
#include "HXScanner/HXScannerLocalizedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"

namespace UIBarButtonItem_HXScanner {

UIBarButtonItemPtr scanButtonWithColorAndBorderColorTargetAction(const std::string& title, const UIColor& color,
                                                                 const UIColor& borderColor,
                                                                 std::weak_ptr<const void> target,
                                                                 UIControl::Action action) {
  (void)title;  // the button always reads "Scan"
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  UIImagePtr image = HXCommonResources::imageNamed("HXScanner_Scanner");
  button->setImageForState(image, UIControlStateNormal);
  button->setTitleForState(HXScannerLocalizedString("Scan"), UIControlStateNormal);
  if (auto font = UIFont::fontWithNameSize("OpenSans-Semibold", 15)) button->titleLabel()->setFont(*font);
  else button->titleLabel()->setFont(UIFont::systemFontOfSize(15));
  button->layer()->setBorderWidth(1);
  button->layer()->setBorderColor(borderColor);
  button->layer()->setCornerRadius(5);
  button->setTintColor(color);
  button->setTitleColorForState(color, UIControlStateNormal);
  if (action) button->addTargetActionForControlEvents(std::move(target), std::move(action), UIControlEventTouchUpInside);
  button->sizeToFit();
  // Without the image the height counts as 0, which leaves a button 12 points tall.
  const double imageHeight = image ? image->size().height : 0;
  // Widened after fitting, so a fitted width of 70 becomes 90; the extra room is for the opposite
  // insets that push title and image apart.
  button->setBounds(CGRectMake(0, 0, button->bounds().size.width + 20, imageHeight + 12));
  button->setTitleEdgeInsets(UIEdgeInsets{0, 10, 0, 0});
  button->setImageEdgeInsets(UIEdgeInsets{0, -10, 0, 0});
  return UIBarButtonItem::initWithCustomView(button);
}

}  // namespace UIBarButtonItem_HXScanner
