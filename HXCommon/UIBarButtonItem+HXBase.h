// HXCommon/UIBarButtonItem+HXBase.h — navigation-bar buttons made of a title and an arrow or
// icon image. Each factory returns a new item whose custom view is a UIButton (owned by the
// item): title in the system font 16, light grey when disabled, the target's action sent on
// touch-up-inside. Widths are measured with the title in the bold system font 16 (L below).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIControl.h"

namespace UIBarButtonItem_HXBase {

// A back button: custom button, the image "HXCommon_LessThan" (of the framework's resource folder,
// else of the app's resources; a 12 × 21 chevron, tools/ArrowImages.h) tinted with
// `color` left of the title (in `color`); bounds (0, 0, L + 10 + image width, 30); title insets
// (0, −15, 0, 0), image insets (0, −25, 0, 0). Without the image resource, no image.
UIBarButtonItemPtr ios7StyleBackButtonWithTitleAndColorTargetAction(const std::string& title, const UIColor& color,
                                                                    std::weak_ptr<const void> target,
                                                                    UIControl::Action action);

// A forward button: as the back button with "HXCommon_GreaterThan" right of the title (title
// insets (0, −5 − iv, 0, iv − 20), image insets (0, tl + 5, 0, −20 − tl), where iv and tl are the
// image view's and title label's widths once the bounds are set).
UIBarButtonItemPtr ios7StyleForwardButtonWithTitleAndColorTargetAction(const std::string& title, const UIColor& color,
                                                                       std::weak_ptr<const void> target,
                                                                       UIControl::Action action);

// A system button with an optional title and an optional image. With a colour, the title colour
// and the button's tint are that colour. With title and image: bounds (0, 0, L + 10 + image
// width, 30), the image right of the title (title insets (0, −5 − iv, 0, iv), image insets
// (0, tl + 5, 0, −tl)); otherwise sized to fit. The action is attached only when both `target`
// (a non-empty weak pointer) and `action` are given.
UIBarButtonItemPtr barButtonItemWithTitleAndImageAndColorTargetAction(const std::optional<std::string>& title,
                                                                      UIImagePtr image,
                                                                      const std::optional<UIColor>& color,
                                                                      std::weak_ptr<const void> target,
                                                                      UIControl::Action action);

// A system button with `image` (untinted) left of the title in `color`; bounds (0, 0, L + 10 +
// image width, 30); title insets (0, −15, 0, 0), image insets (0, −25, 0, 0).
UIBarButtonItemPtr buttonWithTitleLeftImageAndColorTargetAction(const std::string& title, UIImagePtr image,
                                                                const UIColor& color,
                                                                std::weak_ptr<const void> target,
                                                                UIControl::Action action);

}  // namespace UIBarButtonItem_HXBase
