// HXScanner/UIBarButtonItem+HXScanner.h — the bordered "Scan" toolbar button of the app's
// document list and document screen.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIControl.h"

namespace UIBarButtonItem_HXScanner {

// A bar item whose custom view is a system button: the image "HXScanner_Scanner" and the
// scanner's localized "Scan" (the `title` argument is not used) in "OpenSans-Semibold" 15, a
// 1-point border in `borderColor` with corner radius 5, tint and title colour `color`, the action
// sent on touch-up-inside; bounds (0, 0, fitted width + 20, image height + 12), the title inset
// 10 points from the left and the image −10.
UIBarButtonItemPtr scanButtonWithColorAndBorderColorTargetAction(const std::string& title, const UIColor& color,
                                                                 const UIColor& borderColor,
                                                                 std::weak_ptr<const void> target,
                                                                 UIControl::Action action);

}  // namespace UIBarButtonItem_HXScanner
