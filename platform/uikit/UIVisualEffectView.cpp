/*
 * Gives the view one content subview for its whole life and fits it to the bounds on layout.
 */
#include "platform/uikit/UIVisualEffectView.h"

UIVisualEffectView::UIVisualEffectView(std::optional<UIBlurEffect> effect)
    : UIView(CGRectZero), effect_(effect), contentView_(std::make_shared<UIView>()) {
  addSubview(contentView_);
}

void UIVisualEffectView::layoutSubviews() { contentView_->setFrame(bounds()); }
