/*
 * Dims a view and shows a centred panel with a spinner above a line of text.
 * showOverlayAddedToViewWithText builds the overlay, starts the spinner and adds it to the view;
 * the caller later ends it with one of the hide methods. Changing the text asks for a new layout,
 * because the panel's width depends on it.
 */
#include "HXScanner/HXProgressOverlayView.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"

namespace {
UIFont overlayFont() {
  if (auto font = UIFont::fontWithNameSize("OpenSans-Semibold", 14)) return *font;
  return UIFont::systemFontOfSize(14);
}
}  // namespace

HXProgressOverlayView::HXProgressOverlayView(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::blackColor().colorWithAlphaComponent(0.3));
  // Keeps the overlay covering its parent when the parent changes size.
  setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  panel_ = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
  panel_->setBackgroundColor(UIColor::blackColor().colorWithAlphaComponent(0.75));
  panel_->layer()->setCornerRadius(10);
  spinner_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleLarge);
  spinner_->setColor(UIColor::whiteColor());
  label_ = std::make_shared<UILabel>(CGRectZero);
  label_->setFont(overlayFont());
  label_->setTextColor(UIColor::whiteColor());
  label_->setTextAlignment(NSTextAlignment::Center);
  panel_->addSubview(spinner_);
  panel_->addSubview(label_);
  addSubview(panel_);
}

HXProgressOverlayViewPtr HXProgressOverlayView::showOverlayAddedToViewWithText(UIView& view, const std::string& text,
                                                                               bool animated) {
  auto overlay = std::make_shared<HXProgressOverlayView>(view.bounds());
  overlay->setText(text);
  overlay->spinner_->startAnimating();
  if (animated) {
    // Made transparent before it is added, so that it does not appear at full strength ahead of
    // the fade.
    overlay->setAlpha(0);
    view.addSubview(overlay);
    HXProgressOverlayViewPtr held = overlay;
    UIView::animateWithDurationAnimations(0.2, [held] { held->setAlpha(1); });
  } else {
    view.addSubview(overlay);
  }
  return overlay;
}

void HXProgressOverlayView::setText(const std::string& text) {
  label_->setText(text);
  setNeedsLayout();
}

void HXProgressOverlayView::hideAnimated(bool animated) {
  spinner_->stopAnimating();
  // The fade is recorded; the overlay leaves at once so nothing waits on a hidden overlay.
  if (animated) UIView::animateWithDurationAnimations(0.2, [this] { setAlpha(0); });
  removeFromSuperview();
}

void HXProgressOverlayView::setProgress(double progress) {
  // Out-of-range values are pulled to the nearest end: 1.4 is kept as 1 and -0.2 as 0.
  progress_ = std::clamp(progress, 0.0, 1.0);
  spinner_->stopAnimating();
}

void HXProgressOverlayView::hideAnimatedAfterDelay(bool animated, double delay) {
  // A weak reference lets the overlay be destroyed before the delay ends; the block then does
  // nothing. The overlay must be owned by a shared_ptr for this to work.
  std::weak_ptr<HXProgressOverlayView> weak = sharedAs<HXProgressOverlayView>();
  DispatchQueue::main()->asyncAfter(delay, [weak, animated] {
    if (auto self = weak.lock()) self->hideAnimated(animated);
  });
}

void HXProgressOverlayView::layoutSubviews() {
  const CGSize size = bounds().size;
  const CGSize text = label_->sizeThatFits(CGSizeMake(size.width, 100));
  // The extra 40 leaves room around the text, with 200 as the minimum: text 130 wide gives a panel
  // of 200, and text 220 wide gives 260.
  const double width = std::max(200.0, text.width + 40);
  panel_->setBounds(CGRectMake(0, 0, width, 100));
  panel_->setCenter(CGPointMake(size.width / 2, size.height / 2));
  spinner_->setCenter(CGPointMake(width / 2, 38));
  // Insets of 10 on each side make the label 240 wide in a panel of 260. Text that measures no
  // height still gets a label 20 high.
  label_->setFrame(CGRectMake(10, 66, width - 20, text.height > 0 ? text.height : 20));
}
